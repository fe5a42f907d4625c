/*
 * Implements the state-machine wizard frame: a page column with separator and button row, and an
 * optional navigation pane on the left. The navigation slots let the current page react through
 * its signals, then ask the subclass's nextPage or previousPage and hand the result to showPage.
 * showPage swaps the page widget in the layout and calls updateButtons, which rebuilds the layout
 * through layOut when a button the page needs is hidden. closeEvent decides every close from
 * m_finished, m_closeCommandEnabled, m_cancelPressed, m_closeWithoutConfirmation and the soft
 * disable. Pane settings are stored even without a pane, so a pane created later receives them.
 */
#include "sources/qt/lib/widgets/comwidgets/fsmwizard.h"

#include "sources/qt/lib/widgets/comwidgets/cnavigationpane.h"
#include "sources/qt/lib/widgets/comwidgets/cwizardimages.h"
#include "sources/qt/lib/widgets/comwidgets/wizardpage.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// A dialog with a custom title bar offering title, system menu, minimise and close but no
// maximise; being Qt::Dialog, CWidget fixes its size each time it is shown.
const Qt::WindowFlags WizardFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                    | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                                    | Qt::WindowCloseButtonHint;

} // namespace

CFsmWizard::CFsmWizard(QWidget* parent, const char* name)
    : CWidget(parent, name, WizardFlags)
    , m_textBack(tr("< &Back"))
    , m_textNext(tr("&Next >"))
    , m_textFinish(tr("&Finish"))
    , m_textCancel(tr("&Cancel"))
    , m_textHelp(tr("&Help"))
    , m_paneColor(236, 233, 213)
    , m_paneBarColor(Qt::black)
    , m_paneBarBackground(0, 0, 128)
    , m_windowColor(236, 233, 213)
    , m_pageColor(236, 233, 213)
    , m_headerColor(255, 255, 255)
{
    // A blank page is current from the start, so hasCurrent succeeds and layOut has a page to
    // place before a subclass shows its first one.
    m_current = new CWizardPage(this);

    m_back = makeButton("back", m_textBack);
    m_next = makeButton("next", m_textNext);
    m_finish = makeButton("finish", m_textFinish);
    m_cancel = makeButton("cancel", m_textCancel);
    m_help = makeButton("help", m_textHelp);
    connect(m_back, &QPushButton::clicked, this, &CFsmWizard::slotBack);
    connect(m_next, &QPushButton::clicked, this, &CFsmWizard::slotNext);
    connect(m_finish, &QPushButton::clicked, this, &CFsmWizard::slotFinish);
    connect(m_cancel, &QPushButton::clicked, this, &CFsmWizard::slotCancel);
    connect(m_help, &QPushButton::clicked, this, &CFsmWizard::slotHelp);

    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("logo"));
    m_logo->setScaledContents(false);
    m_logo->setAlignment(Qt::AlignCenter);
    m_logo->setPixmap(CWizardImages::pixmap(CWizardImages::logoName()));

    m_backShortcut = new QShortcut(QKeySequence(Qt::ALT + Qt::Key_Left), this);
    m_nextShortcut = new QShortcut(QKeySequence(Qt::ALT + Qt::Key_Right), this);
    connect(m_backShortcut, &QShortcut::activated, this, &CFsmWizard::slotBack);
    connect(m_nextShortcut, &QShortcut::activated, this, &CFsmWizard::slotNext);

    m_separator = new QFrame(this);
    m_separator->setObjectName(QStringLiteral("<hr>"));
    m_separator->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    m_separator->setFixedHeight(3);

    // setColor reaches only descendants that exist now, so it runs after every child above is
    // made; a navigation pane created later is not recoloured by it.
    setColor(m_windowColor);
    layOut();
}

CFsmWizard::~CFsmWizard() = default;

QPushButton* CFsmWizard::makeButton(const char* name, const QString& text)
{
    QPushButton* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumSize(MinimumButtonWidth, MinimumButtonHeight);
    // Filtering each button lets eventFilter move the default-button mark with the focus; the same
    // filter applies the soft disable to the buttons.
    button->installEventFilter(this);
    return button;
}

CWizardPage* CFsmWizard::currentPage() const
{
    return m_current.data();
}

bool CFsmWizard::hasCurrent() const
{
    if (m_current)
        return true;
    // Warns instead of aborting, so a navigation slot without a current page simply does nothing.
    qWarning("ASSERT: \"d->current\" in fsmwizard.cpp");
    return false;
}

void CFsmWizard::layOut()
{
    // Deleting the layout deletes the inner layouts, never the widgets.
    delete layout();
    // The outer row holds the navigation column, an optional 5-pixel gap and the page column.
    m_pageRegion = new QHBoxLayout(this);
    m_pageRegion->setObjectName(QStringLiteral("horizontalPageRegion"));
    m_navLayout = new QVBoxLayout;
    m_navLayout->setObjectName(QStringLiteral("navLayout"));
    m_pageRegion->addLayout(m_navLayout);
    // After removeNavigationPane the QPointer is null, so the left column stays empty.
    if (m_pane) {
        m_navLayout->addWidget(m_pane);
        m_pageRegion->addSpacing(5);
    }

    m_topLayout = new QVBoxLayout;
    m_topLayout->setObjectName(QStringLiteral("top-level layout"));
    m_pageRegion->addLayout(m_topLayout);
    if (m_current)
        m_topLayout->addWidget(m_current, PageStretch);
    m_topLayout->addWidget(m_separator);

    QHBoxLayout* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("buttonRow"));
    row->addSpacing(6);
    row->addWidget(m_logo);
    row->addWidget(m_help);
    // Help keeps its own visibility flag because layOut runs again on many changes and must not
    // reshow a button that setHelpVisible hid.
    m_help->setVisible(m_helpVisible);
    row->addStretch();
    row->addWidget(m_back);
    m_back->show();
    row->addSpacing(6);
    // Finish and Next share one place in the row: a page that enables finish gets Finish, any
    // other gets Next.
    if (m_current && m_current->enabledFinish()) {
        row->addWidget(m_finish);
        m_finish->show();
        m_next->hide();
    } else {
        row->addWidget(m_next);
        m_next->show();
        m_finish->hide();
    }
    row->addSpacing(10);
    row->addWidget(m_cancel);
    m_topLayout->addLayout(row);
}

void CFsmWizard::showPage(CWizardPage* page)
{
    if (page == m_current)
        return;
    // QPointers, because killActive and setActive handlers may delete either page; each is checked
    // before later use.
    const QPointer<CWizardPage> old = m_current;
    const QPointer<CWizardPage> next = page;

    if (page) {
        if (CWizardPageInterior* interior = qobject_cast<CWizardPageInterior*>(page))
            interior->setColors(m_pageColor, m_headerColor);
        // Back off and Next on hold only between the signals; updateButtons sets the page's own
        // states afterwards.
        setBackEnabled(false);
        setNextEnabled(true);
        if (old)
            emit old->killActive();
        if (next)
            emit next->setActive();
    }

    // The new page takes the old page's place.
    int index = old ? m_topLayout->indexOf(old) : -1;
    if (index < 0)
        index = 0;
    if (old) {
        m_topLayout->removeWidget(old);
        old->hide();
    }
    if (next)
        m_topLayout->insertWidget(index, next, PageStretch);
    m_current = next;
    if (!m_current)
        return;
    m_current->show();
    m_current->resize(m_current->size());

    // updateButtons sets this flag again through setCancelEnabled from the same enabledCancel
    // value.
    m_closeCommandEnabled = m_current->enabledCancel();
    updateButtons();
}

void CFsmWizard::updateButtons()
{
    CWizardPage* page = m_current;
    if (!page)
        return;
    setBackEnabled(page->enabledBack());
    setNextEnabled(page->enabledNext());
    setCancelEnabled(page->enabledCancel());
    m_finish->setEnabled(page->enabledFinish());
    // The focus also makes Finish the default button through eventFilter.
    if (page->enabledFinish())
        m_finish->setFocus();
    setHelpEnabled(page->enabledHelp());

    // An empty page text falls back to the wizard's translated text, so a page that clears its
    // text gets the standard label back.
    m_cancel->setText(page->textButtonCancel().isEmpty() ? m_textCancel : page->textButtonCancel());
    m_next->setText(page->textButtonNext().isEmpty() ? m_textNext : page->textButtonNext());
    m_back->setText(page->textButtonBack().isEmpty() ? m_textBack : page->textButtonBack());

    // Rebuilding happens only when the page wants a button the row hides, such as Finish after a
    // page that showed Next; layOut then swaps the two.
    if ((page->enabledFinish() && m_finish->isHidden()) || (page->enabledBack() && m_back->isHidden())
        || (page->enabledHelp() && m_help->isHidden()) || (page->enabledNext() && m_next->isHidden()))
        layOut();
}

bool CFsmWizard::confirmCancel()
{
    // The base lets every cancel through.
    return true;
}

void CFsmWizard::setLogo(const QPixmap& pixmap)
{
    if (pixmap.isNull()) {
        m_logo->hide();
        return;
    }
    m_logo->setPixmap(pixmap);
    m_logo->show();
}

void CFsmWizard::setWizardSize(int width, int height)
{
    // Kept so removeNavigationPane can apply the size again after rebuilding the layout.
    m_wizardSize = QSize(width, height);
    setFixedSize(m_wizardSize);
}

void CFsmWizard::setBackEnabled(bool on)
{
    m_back->setEnabled(on);
    m_backShortcut->setEnabled(on);
}

void CFsmWizard::setNextEnabled(bool on)
{
    m_next->setEnabled(on);
    m_nextShortcut->setEnabled(on);
}

void CFsmWizard::setCancelEnabled(bool on)
{
    m_cancel->setEnabled(on);
    m_cancelEnabled = on;
    // Cancel and the window's close command move together; closeEvent reads m_closeCommandEnabled
    // and keyPressEvent reads m_cancelEnabled.
    m_closeCommandEnabled = on;
}

void CFsmWizard::setHelpEnabled(bool on)
{
    m_help->setEnabled(on);
}

void CFsmWizard::setHelpVisible(bool on)
{
    m_helpVisible = on;
    m_help->setVisible(on);
}

void CFsmWizard::setColors(const QColor& window, const QColor& page, const QColor& header)
{
    m_windowColor = window;
    m_pageColor = page;
    m_headerColor = header;
    // Page and header colours are only stored here; showPage passes them to the next interior
    // page, so a page already shown keeps its colours.
    setColor(window);
}

void CFsmWizard::showNavigationPane(const QStringList& states)
{
    if (!m_pane) {
        m_pane = new CNavigationPane(this, "navigationPane");
        // The pane gets the wizard's height at creation as a fixed size; later wizard resizes do
        // not change it.
        m_pane->setFixedSize(m_paneWidth, height());
        m_pane->setSpacingMode(m_paneSpacing);
        m_pane->setLabelFrame(m_paneFrameShape, m_paneFrameShadow, m_paneLineWidth);
        m_pane->setLabelPixmap(m_paneLabelPixmap);
        m_pane->setPaneColor(m_paneColor);
        m_pane->setLabelColor(m_headerColor);
        m_pane->setProgressBarColor(m_paneBarColor);
        m_pane->setProgressBarBackground(m_paneBarBackground);
    }
    m_pane->setStates(states);
    // The rebuild places the pane, new or existing, in the left column.
    layOut();
    m_pane->show();
}

CNavigationPane* CFsmWizard::navigationPane() const
{
    return m_pane.data();
}

void CFsmWizard::removeNavigationPane()
{
    if (!m_pane)
        return;
    m_pane->hide();
    // Deleting the object nulls the QPointer, so layOut below leaves the left column empty.
    delete m_pane.data();
    layOut();
    // A size set by setWizardSize is applied again after the rebuild; the invalid default size
    // skips this.
    if (m_wizardSize.isValid())
        setFixedSize(m_wizardSize);
}

void CFsmWizard::setNavigationPaneWidth(int width)
{
    m_paneWidth = width;
    // Stored for a pane made later and applied at once to an existing one; the other pane setters
    // follow the same pattern.
    if (m_pane)
        m_pane->setFixedWidth(width);
}

void CFsmWizard::setNavigationSpacingMode(const QString& mode)
{
    m_paneSpacing = mode;
    if (m_pane)
        m_pane->setSpacingMode(mode);
}

void CFsmWizard::setNavigationLabelFrame(const QString& shape, const QString& shadow, int lineWidth)
{
    m_paneFrameShape = shape;
    m_paneFrameShadow = shadow;
    m_paneLineWidth = lineWidth;
    if (m_pane)
        m_pane->setLabelFrame(shape, shadow, lineWidth);
}

void CFsmWizard::setNavigationLabelPixmap(const QPixmap& pixmap)
{
    m_paneLabelPixmap = pixmap;
    if (m_pane)
        m_pane->setLabelPixmap(pixmap);
}

void CFsmWizard::setNavigationColors(const QColor& pane, const QColor& progressBar,
                                     const QColor& progressBackground)
{
    m_paneColor = pane;
    m_paneBarColor = progressBar;
    m_paneBarBackground = progressBackground;
    if (m_pane) {
        m_pane->setPaneColor(pane);
        m_pane->setProgressBarColor(progressBar);
        m_pane->setProgressBarBackground(progressBackground);
    }
}

void CFsmWizard::setNavigationState(int index)
{
    // Unlike the pane settings, state and progress are not stored; without a pane the call does
    // nothing.
    if (m_pane)
        m_pane->setCurrentState(index);
}

void CFsmWizard::setNavigationProgress(int value)
{
    if (m_pane)
        m_pane->setProgress(value);
}

void CFsmWizard::setFont(const QFont& font)
{
    // The request is posted, so it is handled after setFont returns and the new font has reached
    // the children.
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    QWidget::setFont(font);
}

void CFsmWizard::setVisible(bool visible)
{
    // Activating the layout first gives the wizard its laid-out size before CWidget::setVisible
    // fixes that size.
    if (visible && layout())
        layout()->activate();
    CWidget::setVisible(visible);
}

void CFsmWizard::slotNext()
{
    if (!hasCurrent())
        return;
    const QPointer<CWizardPage> current = m_current;
    // wizardNext handlers may delete the page or show another one, so hasCurrent is checked again
    // and nextPage receives whatever page is current then.
    emit current->wizardNext();
    if (!hasCurrent())
        return;
    // A subclass that already called showPage returns that page, and this second showPage returns
    // at once because it is current.
    if (CWizardPage* page = nextPage(m_current))
        showPage(page);
}

void CFsmWizard::slotBack()
{
    if (!hasCurrent())
        return;
    const QPointer<CWizardPage> current = m_current;
    emit current->wizardBack();
    if (!hasCurrent())
        return;
    if (CWizardPage* page = previousPage(m_current))
        showPage(page);
}

void CFsmWizard::slotFinish()
{
    if (!hasCurrent())
        return;
    const QPointer<CWizardPage> current = m_current;
    // killActive may delete the page, so wizardFinish is emitted only if it survived; m_finished
    // is set before close so closeEvent accepts without asking.
    emit current->killActive();
    if (current)
        emit current->wizardFinish();
    m_finished = true;
    close();
}

void CFsmWizard::slotCancel()
{
    if (!hasCurrent())
        return;
    // The flag makes closeEvent ask confirmCancel even with closeWithoutConfirmation on; close()
    // delivers the close event synchronously, so it is cleared right after.
    m_cancelPressed = true;
    close();
    m_cancelPressed = false;
}

void CFsmWizard::slotHelp()
{
    if (m_current)
        emit m_current->helpClicked();
    // The page's signal is emitted before the wizard's own.
    emit helpClicked();
}

bool CFsmWizard::eventFilter(QObject* object, QEvent* event)
{
    // Only the five wizard buttons get the default-button handling; every object, including
    // descendants filtered by the soft disable, still passes through CWidget's filter.
    const bool ours = object == m_back || object == m_next || object == m_finish || object == m_cancel
                      || object == m_help;
    if (ours) {
        QPushButton* button = static_cast<QPushButton*>(object);
        if (event->type() == QEvent::FocusIn)
            button->setDefault(true);
        else if (event->type() == QEvent::FocusOut)
            button->setDefault(false);
    }
    return CWidget::eventFilter(object, event);
}

void CFsmWizard::keyPressEvent(QKeyEvent* event)
{
    // With Cancel off, keys take the normal path; with Cancel on, Escape closes and every key is
    // accepted here, so none reaches the parent.
    if (!m_cancelEnabled) {
        CWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Escape)
        close();
    event->accept();
}

void CFsmWizard::resizeEvent(QResizeEvent* event)
{
    CWidget::resizeEvent(event);
    if (m_current)
        m_current->resize(m_current->size());
}

void CFsmWizard::closeEvent(QCloseEvent* event)
{
    // A finished wizard closes unconditionally.
    if (m_finished) {
        event->accept();
        return;
    }
    // The window system's close (title bar, window manager) is the close
    // command of the system menu: off while the page does not enable Cancel.
    if (event->spontaneous() && !m_closeCommandEnabled) {
        event->ignore();
        return;
    }
    // A soft-disabled wizard refuses every close, including Cancel and Escape.
    if (!isInputEnabled()) {
        event->ignore();
        return;
    }
    // Example: with closeWithoutConfirmation on, the title-bar close is accepted at once, while
    // the Cancel button sets m_cancelPressed and reaches confirmCancel.
    if (m_closeWithoutConfirmation && !m_cancelPressed) {
        event->accept();
        return;
    }
    if (confirmCancel())
        event->accept();
    else
        event->ignore();
}
