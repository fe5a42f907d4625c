/*
 * Builds wizard pages: a base page that holds the title, subtitle, image, button texts and the
 * enabled flags of the wizard's buttons, plus interior, welcome and completion kinds that create
 * their own header or background widgets in their constructors. Setters keep the text and pass it
 * on to the kind's labels when they exist. Writing a flag asks the owning wizard, held through a
 * guarded pointer, to refresh its buttons. Each kind's constructor ends with adjustLayout(), which
 * sizes child widgets from their contents and then calls the virtual resize(), through which the
 * kinds stretch their header to the page width; resizeEvent() repeats that last step on every
 * resize.
 */
#include "sources/qt/lib/widgets/comwidgets/wizardpage.h"

#include "sources/qt/lib/kernel/cpropertyobject.h"
#include "sources/qt/lib/widgets/comwidgets/cimagebutton.h"
#include "sources/qt/lib/widgets/comwidgets/cprogressbar.h"
#include "sources/qt/lib/widgets/comwidgets/cwidget.h"
#include "sources/qt/lib/widgets/comwidgets/cwizardimages.h"
#include "sources/qt/lib/widgets/comwidgets/fsmwizard.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpacerItem>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Background of the header frames, labels and icon; setColors() can replace it per widget.
const QColor HeaderWhite(255, 255, 255);

// Case-insensitive substring test on the object name, so "labelSubTitle" matches "title".
bool nameHas(const QWidget* widget, const char* part)
{
    return widget->objectName().contains(QLatin1String(part), Qt::CaseInsensitive);
}

// Turns the five predefined XML entities back into their characters; translateParts() applies it
// to each part before the lookup.
QString decodeEntities(QString text)
{
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    return text;
}

void setBackground(QWidget* widget, const QColor& color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
    // Child widgets do not paint their Window colour unless autoFillBackground is set, so the
    // palette change alone would not show.
    widget->setAutoFillBackground(true);
}

// Equal minimum and maximum heights fix the label's height, while its width may grow up to Qt's
// largest widget size; the text is black on the header white.
QLabel* headerLabel(QWidget* parent, const char* name, int height)
{
    QLabel* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setMinimumSize(100, height);
    label->setMaximumSize(32767, height);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(pal);
    setBackground(label, HeaderWhite);
    return label;
}

// A borderless frame filled with the header white; the header is built from nested frames of this
// kind.
QFrame* makeHeaderFrame(QWidget* parent, const char* name)
{
    QFrame* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameStyle(QFrame::NoFrame);
    setBackground(frame, HeaderWhite);
    return frame;
}

} // namespace

// ---------------------------------------------------------------- CWizardPage

CWizardPage::CWizardPage(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    // name may be null, and the object name then stays empty.
    if (name)
        setObjectName(QString::fromLatin1(name));
    setMinimumSize(MinimumWidth, MinimumHeight);
    // inherits() compares meta-object class names, so the cast is made only when the parent is a
    // CFsmWizard or derives from one; any other parent leaves the page without a wizard until
    // setWizard().
    if (parent && parent->inherits("CFsmWizard"))
        m_wizard = static_cast<CFsmWizard*>(parent);
}

CWizardPage::~CWizardPage() = default;

CFsmWizard* CWizardPage::wizard() const
{
    // m_wizard is a QPointer, so this turns null once the wizard is destroyed.
    return m_wizard.data();
}

void CWizardPage::setWizard(CFsmWizard* wizard)
{
    m_wizard = wizard;
}

void CWizardPage::setTitle(const QString& text)
{
    // The text is kept even without a label, so title() still returns it on a plain page.
    m_title = text;
    if (!m_titleLabel)
        return;
    // The marker anywhere in the text hides the label, and the label keeps the text it showed
    // before.
    if (text.contains(QLatin1String("<!--empty-->")))
        m_titleLabel->hide();
    else
        m_titleLabel->setText(text);
}

void CWizardPage::setSubTitle(const QString& text)
{
    m_subTitle = text;
    if (!m_subTitleLabel)
        return;
    if (text.contains(QLatin1String("<!--empty-->")))
        m_subTitleLabel->hide();
    else
        m_subTitleLabel->setText(text);
}

QString CWizardPage::title() const
{
    // With a label, the label's text wins over m_title, so a title hidden by the marker reads back
    // as the label's earlier text.
    return m_titleLabel ? m_titleLabel->text() : m_title;
}

QString CWizardPage::subTitle() const
{
    return m_subTitleLabel ? m_subTitleLabel->text() : m_subTitle;
}

void CWizardPage::setPixmap(const QPixmap& pixmap)
{
    if (!m_imageLabel)
        return;
    // A null pixmap hides the label but leaves its old image in place, so pixmap() still returns
    // that image.
    if (pixmap.isNull()) {
        m_imageLabel->hide();
        return;
    }
    m_imageLabel->setPixmap(pixmap);
    m_imageLabel->show();
}

QPixmap CWizardPage::pixmap() const
{
    return m_imageLabel ? m_imageLabel->pixmap(Qt::ReturnByValue) : QPixmap();
}

bool CWizardPage::setLabelText(QLabel* label, const QString& kind, const QString& text, const QString& previous)
{
    if (!label)
        return false;
    // Equal text skips all the work, including re-reading a file of the same name, and counts as
    // success.
    if (text == previous)
        return true;
    // Rich text is set before either branch, so plain text and file contents are both read as
    // markup.
    label->setTextFormat(Qt::RichText);
    if (kind != QLatin1String("file")) {
        label->setText(text);
        return true;
    }

    // Only regular files of bounded size: a FIFO or a device must not block
    // or flood the page.
    const QFileInfo info(text);
    // isFile() is false for missing paths, directories and special files, so only regular files go
    // on.
    if (!info.isFile()) {
        qWarning("CWizardPage::setLabelText: no such file: %s", qPrintable(text));
        return false;
    }
    if (info.size() > MaxLabelFileSize) {
        qWarning("CWizardPage::setLabelText: file too large: %s", qPrintable(text));
        return false;
    }
    QFile file(text);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("CWizardPage::setLabelText: cannot read %s", qPrintable(text));
        return false;
    }
    // Reading at most one byte more than the limit catches a file that grew past it after the size
    // check above.
    QByteArray data = file.read(MaxLabelFileSize + 1);
    if (data.size() > MaxLabelFileSize) {
        qWarning("CWizardPage::setLabelText: file too large: %s", qPrintable(text));
        return false;
    }
    QTextStream stream(&data, QIODevice::ReadOnly);
    stream.setCodec("UTF-8");
    QString joined;
    QString line;
    // readLineInto() strips each line ending, so the lines are joined without separators; line
    // breaks must come from tags in the file.
    while (stream.readLineInto(&line))
        joined += line;
    label->setText(translateParts(joined));
    return true;
}

QString CWizardPage::translateParts(const QString& text)
{
    // Example: in a tr("Hi") b the part starts at 2, its inner text spans 6 to 7, the closing
    // quote is at 8 and scanning resumes at 10, giving "a " plus the translation of Hi plus " b".
    static const QString open = QStringLiteral("tr(\"");
    QString out;
    int pos = 0;
    // Each pass copies the text up to the next tr(" part and then the part's translation. pos only
    // moves forward and is clamped to the text's size, so the loop ends once no part is left.
    for (;;) {
        const int start = text.indexOf(open, pos);
        if (start < 0) {
            out += text.midRef(pos);
            break;
        }
        out += text.midRef(pos, start - pos);
        const int innerStart = start + open.size();
        int close = text.indexOf(QLatin1Char('"'), innerStart);
        // Without a closing quote, the part is taken to end two characters before the text's end,
        // as if the text ended with ").
        if (close < 0)
            close = text.size() - 2;
        // When close does not lie past innerStart, the inner text is empty.
        const QString inner = close > innerStart ? text.mid(innerStart, close - innerStart) : QString();
        const QByteArray source = decodeEntities(inner).toUtf8();
        out += QCoreApplication::translate("configuration", source.constData());
        // The part ends with the character after the closing quote mark.
        pos = std::min(std::max(close + 2, innerStart), int(text.size()));
    }
    return out;
}

void CWizardPage::adjustLayout()
{
    // findChildren() searches recursively, so widgets inside frames and layouts at any depth are
    // sized too.
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        QLabel* label = qobject_cast<QLabel*>(w);
        // Labels that show an image keep the size they were given.
        if (label && !label->pixmap(Qt::ReturnByValue).isNull())
            continue;
        // Labels other than title and background labels are sized from their hint unless the name
        // has "nav". Names with "title", such as labelSubTitle, fall through to the general sizing
        // below.
        if (label && !nameHas(label, "title") && !nameHas(label, "backgroundlabel")) {
            if (!nameHas(label, "nav")) {
                label->setMinimumSize(label->sizeHint().expandedTo(QSize(0, 0)));
                label->adjustSize();
            }
            continue;
        }
        // Progress bars and the background label keep their geometry, so the background label
        // stays at the size the welcome page gave it.
        if (qobject_cast<QProgressBar*>(w) || qobject_cast<CProgressBar*>(w) || nameHas(w, "backgroundlabel"))
            continue;
        // Image buttons get at least the size of their text instead of their size hint.
        if (CImageButton* button = qobject_cast<CImageButton*>(w))
            button->setMinimumSize(button->textSize());
        else
            w->setMinimumSize(w->sizeHint().expandedTo(QSize(0, 0)));
        w->adjustSize();
    }
    // The virtual resize() leaves the page's size alone; it lets the kind fit its header to the
    // current width before the layout is activated.
    resize(size());
    if (layout())
        layout()->activate();
}

void CWizardPage::resize(int, int)
{
    // A page keeps its size: the wizard's layout gives it its geometry.
}

void CWizardPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Let the page kinds fit their header to the new size.
    resize(width(), height());
}

void CWizardPage::initFlags(bool back, bool next, bool finish, bool help, bool cancel)
{
    m_enabledBack = back;
    m_enabledNext = next;
    m_enabledFinish = finish;
    m_enabledHelp = help;
    m_enabledCancel = cancel;
}

void CWizardPage::flagChanged()
{
    // Without a wizard the flag is only stored.
    if (m_wizard)
        m_wizard->updateButtons();
}

void CWizardPage::setEnabledBack(bool on)
{
    m_enabledBack = on;
    flagChanged();
}

void CWizardPage::setEnabledNext(bool on)
{
    m_enabledNext = on;
    flagChanged();
}

void CWizardPage::setEnabledFinish(bool on)
{
    m_enabledFinish = on;
    flagChanged();
}

void CWizardPage::setEnabledHelp(bool on)
{
    m_enabledHelp = on;
    flagChanged();
}

void CWizardPage::setEnabledCancel(bool on)
{
    m_enabledCancel = on;
    flagChanged();
}

CPropertyObject* CWizardPage::lineEditValues() const
{
    // The object is created even when no line edit has text, so the result is never null.
    CPropertyObject* values = new CPropertyObject;
    const QList<QLineEdit*> edits = findChildren<QLineEdit*>();
    for (const QLineEdit* edit : edits) {
        // Empty texts are left out, so a cleared edit leaves no field rather than an empty one.
        if (!edit->text().isEmpty())
            values->setDataField(edit->objectName(), edit->text());
    }
    return values;
}

void CWizardPage::pageNext()
{
    // Without a wizard the request is logged and dropped.
    if (!m_wizard) {
        qWarning("ASSERT: \"d->wizard != 0\" in wizardpage.cpp");
        return;
    }
    m_wizard->slotNext();
}

void CWizardPage::pageBack()
{
    if (!m_wizard) {
        qWarning("ASSERT: \"d->wizard\" in wizardpage.cpp");
        return;
    }
    m_wizard->slotBack();
}

void CWizardPage::pageFinish()
{
    if (!m_wizard) {
        qWarning("ASSERT: \"d->wizard\" in wizardpage.cpp");
        return;
    }
    m_wizard->slotFinish();
}

// ---------------------------------------------------------------- CWizardPageInterior

CWizardPageInterior::CWizardPageInterior(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : CWizardPage(parent, name, flags)
{
    // Back, Next and Cancel are on; Finish and Help are off.
    initFlags(true, true, false, false, true);

    m_headerFrame = makeHeaderFrame(this, "headerFrame");
    // The header frame is held at height 60, the offset setContent() uses to place content below
    // it; its width follows the page through resize().
    m_headerFrame->setGeometry(0, 0, 509, 59);
    m_headerFrame->setMinimumSize(200, 60);
    m_headerFrame->setMaximumSize(32767, 60);
    QHBoxLayout* headerLayout = new QHBoxLayout(m_headerFrame);
    headerLayout->setObjectName(QStringLiteral("headerFrameLayout"));
    headerLayout->setContentsMargins(0, 0, 0, 0);

    m_titleFrame = makeHeaderFrame(m_headerFrame, "titleFrame");
    m_titleFrame->setMinimumSize(100, 60);
    m_titleFrame->setMaximumSize(32767, 60);
    QVBoxLayout* titleLayout = new QVBoxLayout(m_titleFrame);
    titleLayout->setObjectName(QStringLiteral("titleFrameLayout"));
    titleLayout->setContentsMargins(3, 3, 3, 3);

    // A 20 px title sits above a 35 px subtitle, inside 3 px margins.
    m_titleLabel = headerLabel(m_titleFrame, "labelTitle", 20);
    QFont bold = m_titleLabel->font();
    // Weight 75 is QFont::Bold on Qt 5's weight scale.
    bold.setWeight(75);
    m_titleLabel->setFont(bold);
    m_titleLabel->setIndent(5);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleLayout->addWidget(m_titleLabel);

    m_subTitleFrame = makeHeaderFrame(m_titleFrame, "subTitleFrame");
    QHBoxLayout* subTitleLayout = new QHBoxLayout(m_subTitleFrame);
    subTitleLayout->setObjectName(QStringLiteral("subTitleFrameLayout"));
    subTitleLayout->setContentsMargins(0, 0, 0, 0);
    // A fixed 12 px spacer indents the subtitle from the left edge of the title frame.
    subTitleLayout->addItem(new QSpacerItem(12, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_subTitleLabel = headerLabel(m_subTitleFrame, "labelSubTitle", 35);
    m_subTitleLabel->setWordWrap(true);
    m_subTitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    subTitleLayout->addWidget(m_subTitleLabel);
    titleLayout->addWidget(m_subTitleFrame);

    headerLayout->addWidget(m_titleFrame);
    headerLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_imageLabel = new QLabel(m_headerFrame);
    m_imageLabel->setObjectName(QStringLiteral("labelImage"));
    // The icon is fixed at 50 by 50, and setScaledContents stretches any image to that size.
    m_imageLabel->setFixedSize(50, 50);
    m_imageLabel->setScaledContents(true);
    m_imageLabel->setAlignment(Qt::AlignCenter);
    setBackground(m_imageLabel, HeaderWhite);
    m_imageLabel->setPixmap(CWizardImages::pixmap(CWizardImages::iconName()));
    headerLayout->addWidget(m_imageLabel);
    headerLayout->addItem(new QSpacerItem(7, 5, QSizePolicy::Fixed, QSizePolicy::Minimum));

    // The labels exist by now, so these placeholder texts reach them until the page sets its own.
    setTitle(tr("Sample Header Title"));
    setSubTitle(tr("Sample header subtitle will help a user complete a certain task in the Sample Wizard by "
                   "clarifying the task in some way."));
    setBackground(this, QColor(236, 233, 216));
    // Run last so that the texts just set drive the minimum sizes.
    adjustLayout();
}

CWizardPageInterior::~CWizardPageInterior() = default;

void CWizardPageInterior::setContent(QWidget* widget)
{
    if (!widget)
        return;
    widget->setParent(this);
    // y = 60 is the header frame's fixed height, so the content starts right below the header.
    widget->move(0, 60);
}

void CWizardPageInterior::setColors(const QColor& page, const QColor& header)
{
    // QPalette(color) derives a full palette from the page colour; Base is then switched to the
    // header colour.
    QPalette pal(page);
    pal.setColor(QPalette::Base, header);
    CWidget::setPaletteOnTree(this, pal);
    // The header widgets get their Window colour after the tree palette, so it does not overwrite
    // them; the page itself gets the page colour last.
    for (QWidget* w : {static_cast<QWidget*>(m_headerFrame), static_cast<QWidget*>(m_titleFrame),
                       static_cast<QWidget*>(m_subTitleFrame), static_cast<QWidget*>(m_titleLabel),
                       static_cast<QWidget*>(m_subTitleLabel)}) {
        if (w)
            setBackground(w, header);
    }
    setBackground(this, page);
}

void CWizardPageInterior::resize(int width, int height)
{
    CWizardPage::resize(width, height);
    // Only the width follows the page; the header keeps its fixed height.
    if (m_headerFrame)
        m_headerFrame->resize(this->width(), m_headerFrame->height());
}

// ---------------------------------------------------------------- CWizardPageWelcome

CWizardPageWelcome::CWizardPageWelcome(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : CWizardPage(parent, name, flags)
{
    initFlags(false, true, false, false, true);
    // White shows wherever the background label does not cover the page.
    setBackground(this, Qt::white);
    setWindowTitle(QString());

    // The picture is the label's background; it covers the page at its
    // smallest size, behind everything a subclass adds.
    m_backgroundLabel = new QLabel(this);
    m_backgroundLabel->setObjectName(QStringLiteral("backgroundlabel"));
    m_backgroundLabel->setScaledContents(true);
    m_backgroundLabel->setAlignment(Qt::AlignTop);
    QPalette pal = m_backgroundLabel->palette();
    // A missing picture leaves the label with its plain palette instead of a null-image brush.
    const QPixmap picture = CWizardImages::pixmap(CWizardImages::backgroundName());
    if (!picture.isNull())
        pal.setBrush(QPalette::Window, QBrush(picture));
    m_backgroundLabel->setPalette(pal);
    m_backgroundLabel->setAutoFillBackground(true);
    // The label is sized once, to the page's minimum size. adjustLayout() skips it by name and
    // resize() does not grow it.
    m_backgroundLabel->setGeometry(0, 0, MinimumWidth, MinimumHeight);
    // lower() puts it beneath the page's other children, and children created later stack above
    // it.
    m_backgroundLabel->lower();
    adjustLayout();
}

CWizardPageWelcome::~CWizardPageWelcome() = default;

void CWizardPageWelcome::resize(int width, int height)
{
    CWizardPage::resize(width, height);
    // Welcome pages make no header frame themselves, so this acts only when a subclass creates
    // one.
    if (m_headerFrame)
        m_headerFrame->resize(this->width() - 10, m_headerFrame->height());
}

// ---------------------------------------------------------------- CWizardPageCompletion

CWizardPageCompletion::CWizardPageCompletion(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : CWizardPageWelcome(parent, name, flags)
{
    // These flags replace the welcome flags, so Back and Finish are also on.
    initFlags(true, true, true, false, true);
    adjustLayout();
}

CWizardPageCompletion::~CWizardPageCompletion() = default;
