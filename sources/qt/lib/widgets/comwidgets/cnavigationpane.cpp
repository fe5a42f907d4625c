/*
 * Shows a wizard's steps as a column of labels beside a vertical progress bar, inside a fixed 200
 * by 350 frame. setStates parses the entries into names and weights, rebuilds the layout and
 * labels, and spaces the labels evenly or by weight as setSpacingMode chose. setCurrentState marks
 * the steps by font, and setProgress moves the bar. The colour, pixmap and frame setters store
 * their values and reapply them to the existing labels, and createLabels reads the same fields.
 */
#include "sources/qt/lib/widgets/comwidgets/cnavigationpane.h"

#include "sources/qt/lib/widgets/comwidgets/cprogressbar.h"

#include <QBoxLayout>
#include <QFont>
#include <QLabel>
#include <QPalette>

#include <algorithm>

namespace {

QFont stateFont(bool bold, bool italic)
{
    // Weight 75 is bold and 50 normal on Qt's 0 to 99 scale.
    QFont font(QStringLiteral("Arial"), 8, bold ? 75 : 50);
    font.setItalic(italic);
    return font;
}

} // namespace

CNavigationPane::CNavigationPane(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : QFrame(parent, flags)
    , m_paneColor(236, 233, 213)
    , m_labelColor(236, 233, 213)
    , m_barColor(Qt::black)
    , m_barBackground(0, 0, 128)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    m_labels.reserve(10);
    setFrameStyle(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(200, 350);
    // The bar exists before any layout; setStates puts it into the layout it builds, and
    // applyColors below needs it.
    m_progressBar = new CProgressBar(CProgressBar::Vertical, this, "navProgressBar");
    m_progressBar->setDirection(CProgressBar::FromTop);
    m_progressBar->setFixedWidth(15);
    m_progressBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setAutoFillBackground(true);
    applyColors();
}

CNavigationPane::~CNavigationPane() = default;

void CNavigationPane::setStates(const QStringList& entries)
{
    clearLabels();
    // Deleting the layout deletes its inner layout too, never the widgets.
    delete layout();
    // A widget can hold only one layout, so the old one must go before the new QHBoxLayout(this)
    // is made; clearLabels has already deleted the labels.
    m_interior = nullptr;
    m_states = nullptr;

    m_names.clear();
    m_weights.clear();
    for (const QString& entry : entries) {
        const QStringList fields = entry.split(QLatin1Char(';'));
        // Fields are separated by ';', with the name second and the weight third; a missing field
        // gives an empty string, whose weight reads as 0.
        m_names << fields.value(1);
        m_weights << fields.value(2);
    }
    // The extra Finished step has no weight entry, so under weighted spacing its weight is 0.
    m_names << tr("Finished");

    m_interior = new QHBoxLayout(this);
    m_interior->setObjectName(QStringLiteral("navPaneInterior"));
    m_interior->setContentsMargins(5, 5, 5, 5);
    m_interior->setSpacing(2);
    m_states = new QVBoxLayout;
    m_states->setObjectName(QStringLiteral("navPaneStates"));
    m_states->setSpacing(5);
    m_interior->addLayout(m_states);
    m_interior->addSpacing(5);
    m_interior->addWidget(m_progressBar);

    createLabels();
    layoutLabels();
}

void CNavigationPane::clearLabels()
{
    for (QLabel* label : qAsConst(m_labels))
        delete label;
    m_labels.clear();
}

void CNavigationPane::applyLabelBackground(QLabel* label) const
{
    QPalette pal = label->palette();
    if (!m_labelPixmap.isNull())
        pal.setBrush(QPalette::Window, QBrush(m_labelPixmap));
    else
        pal.setColor(QPalette::Window, m_labelColor);
    pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(pal);
    label->setAutoFillBackground(true);
}

void CNavigationPane::createLabels()
{
    clearLabels();
    for (const QString& name : qAsConst(m_names)) {
        QLabel* label = new QLabel(this);
        label->setObjectName(QStringLiteral("navTextLabel"));
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(stateFont(false, false));
        label->setMargin(2);
        label->setText(name);
        applyLabelBackground(label);
        label->setFrameStyle(m_labelFrameStyle);
        label->setLineWidth(m_labelLineWidth);
        if (isVisible())
            label->show();
        m_labels << label;
    }
}

void CNavigationPane::layoutLabels()
{
    if (!m_states)
        return;
    // Removes every item, labels and spacers alike, deleting only the layout items, so the labels
    // can be added again in order.
    while (QLayoutItem* item = m_states->takeAt(0))
        delete item;

    if (m_spacing == Even) {
        for (QLabel* label : qAsConst(m_labels))
            m_states->addWidget(label);
        return;
    }

    // Weighted: every step gets its weight's part of the pane's height, less
    // its label and 10 pixels; what a step lacks is taken from the next steps
    // that have room to spare. Wide arithmetic: weights are outside input.
    auto weight = [this](int i) { return qint64(m_weights.value(i).toInt(nullptr, 10)); };
    qint64 total = 0;
    for (int i = 0; i < m_labels.size(); ++i)
        total += weight(i);
    if (total <= 0)
        return;
    // Integer division: a 350-high pane with weights 1 and 3 gives 310 / 4 = 77 pixels per unit.
    const qint64 unit = (height() - 40) / total;
    qint64 debt = 0;
    for (int i = 0; i < m_labels.size(); ++i) {
        QLabel* label = m_labels.at(i);
        qint64 share = weight(i) * unit - label->sizeHint().height() - 10;
        m_states->addWidget(label);
        // E.g. at 77 per unit, a weight-1 step with a 90-pixel label has a share of 77 - 90 - 10 =
        // -23, which is owed as debt; a following weight-3 step with a 20-pixel label has 231 - 30
        // = 201, pays the 23 and gets 178 pixels of spacing.
        if (share <= 0) {
            debt -= share;
            continue;
        }
        const qint64 paid = std::min(debt, share);
        debt -= paid;
        share -= paid;
        if (share > 0)
            m_states->addSpacing(int(std::min<qint64>(share, QWIDGETSIZE_MAX)));
    }
}

void CNavigationPane::setCurrentState(int index)
{
    for (int i = 0; i < m_labels.size(); ++i)
        m_labels.at(i)->setFont(stateFont(i <= index, i == index));
}

void CNavigationPane::setProgress(int value)
{
    m_progressBar->setValue(value);
}

void CNavigationPane::applyColors()
{
    QPalette own = palette();
    own.setColor(QPalette::Window, m_paneColor);
    setPalette(own);

    // The bar's palette first: a palette change takes the bar's colours from
    // the palette again.
    QPalette bar = m_progressBar->palette();
    bar.setColor(QPalette::Window, m_barBackground);
    bar.setColor(QPalette::Base, m_barBackground);
    m_progressBar->setPalette(bar);
    m_progressBar->setBarColor(m_barColor);

    for (QLabel* label : qAsConst(m_labels))
        applyLabelBackground(label);
}

void CNavigationPane::setSpacingMode(const QString& mode)
{
    if (mode.compare(QLatin1String("even"), Qt::CaseInsensitive) == 0)
        m_spacing = Even;
    else if (mode.compare(QLatin1String("weighted"), Qt::CaseInsensitive) == 0)
        m_spacing = Weighted;
}

void CNavigationPane::setLabelFrame(const QString& shape, const QString& shadow, int lineWidth)
{
    // Unlike the spacing mode, these names are compared case-sensitively; any other shape means no
    // frame and any other shadow means plain.
    const int s = shape == QLatin1String("panel") ? QFrame::Panel : QFrame::NoFrame;
    int h = QFrame::Plain;
    if (shadow == QLatin1String("raised"))
        h = QFrame::Raised;
    else if (shadow == QLatin1String("sunken"))
        h = QFrame::Sunken;
    m_labelFrameStyle = s | h;
    m_labelLineWidth = lineWidth;
    for (QLabel* label : qAsConst(m_labels)) {
        label->setFrameStyle(m_labelFrameStyle);
        label->setLineWidth(m_labelLineWidth);
    }
}

void CNavigationPane::setLabelPixmap(const QPixmap& pixmap)
{
    // A null pixmap returns the labels to the plain label colour.
    m_labelPixmap = pixmap;
    for (QLabel* label : qAsConst(m_labels))
        applyLabelBackground(label);
}

void CNavigationPane::setPaneColor(const QColor& color)
{
    m_paneColor = color;
    applyColors();
}

void CNavigationPane::setLabelColor(const QColor& color)
{
    m_labelColor = color;
    applyColors();
}

void CNavigationPane::setProgressBarColor(const QColor& color)
{
    m_barColor = color;
    applyColors();
}

void CNavigationPane::setProgressBarBackground(const QColor& color)
{
    m_barBackground = color;
    applyColors();
}

void CNavigationPane::setVisible(bool visible)
{
    if (visible) {
        // Showing shows every label and the bar explicitly before the frame itself; hiding only
        // hides the frame.
        for (QLabel* label : qAsConst(m_labels))
            label->show();
        m_progressBar->show();
    }
    QFrame::setVisible(visible);
}
