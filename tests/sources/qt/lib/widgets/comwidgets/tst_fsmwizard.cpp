// The state-machine wizard: its transitions through a subclass's pages with
// the buttons and accelerators, the buttons that follow each page, and the
// rules for closing (Cancel, Escape, the window's close button).
#include "sources/qt/lib/widgets/comwidgets/cnavigationpane.h"
#include "sources/qt/lib/widgets/comwidgets/cprogressbar.h"
#include "sources/qt/lib/widgets/comwidgets/fsmwizard.h"
#include "sources/qt/lib/widgets/comwidgets/wizardpage.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QtTest>

namespace {

// welcome -> a -> b -> done, or welcome -> a -> done when skipping b.
class TestWizard : public CFsmWizard
{
public:
    // Creates the four pages, hides them and logs their signals, then shows welcome. The log is
    // cleared afterwards so that entries from this first showPage do not appear in any test's
    // expected list.
    TestWizard()
    {
        welcome = new CWizardPageWelcome(this, "welcome");
        a = new CWizardPageInterior(this, "a");
        b = new CWizardPageInterior(this, "b");
        done = new CWizardPageCompletion(this, "done");
        for (CWizardPage* page : {welcome, a, b, done}) {
            page->hide();
            watch(page);
        }
        showPage(welcome);
        log.clear();
    }

    // The transition table: block turns every answer into null, which is a refusal, and skip sends
    // a straight to done; for example, with skip set and current == a, the result is done.
    CWizardPage* nextPage(CWizardPage* current) override
    {
        CWizardPage* next = nullptr;
        if (!block) {
            if (current == welcome)
                next = a;
            else if (current == a)
                next = skip ? done : b;
            else if (current == b)
                next = done;
        }
        // The subclass shows the page itself, or only names it.
        if (next && showItself)
            showPage(next);
        // With showItself off, the page is only returned and the wizard shows it; the transition
        // rows expect the same log either way.
        return next;
    }

    // Mirrors nextPage: from done it goes back to a when skip is set and to b otherwise. block
    // does not apply here.
    CWizardPage* previousPage(CWizardPage* current) override
    {
        CWizardPage* previous = nullptr;
        if (current == a)
            previous = welcome;
        else if (current == b)
            previous = a;
        else if (current == done)
            previous = skip ? a : b;
        if (previous && showItself)
            showPage(previous);
        return previous;
    }

    // Counts each confirmation request and answers with confirmAnswer, so the close tests can
    // check both whether the wizard asked and how often.
    bool confirmCancel() override
    {
        ++confirmCalls;
        return confirmAnswer;
    }

    // Logs each page signal as "name:signal" in emission order; the transition rows compare the
    // whole list.
    void watch(CWizardPage* page)
    {
        const QString n = page->objectName();
        connect(page, &CWizardPage::helpClicked, this, [this, n] { log << n + ":helpClicked"; });
        connect(page, &CWizardPage::wizardNext, this, [this, n] { log << n + ":wizardNext"; });
        connect(page, &CWizardPage::wizardBack, this, [this, n] { log << n + ":wizardBack"; });
        connect(page, &CWizardPage::wizardFinish, this, [this, n] { log << n + ":wizardFinish"; });
        connect(page, &CWizardPage::setActive, this, [this, n] { log << n + ":setActive"; });
        connect(page, &CWizardPage::killActive, this, [this, n] { log << n + ":killActive"; });
    }

    // Empty when no page is current, so tests can compare names without a null check.
    QString current() const { return currentPage() ? currentPage()->objectName() : QString(); }

    CWizardPage* welcome;
    CWizardPage* a;
    CWizardPage* b;
    CWizardPage* done;
    QStringList log;
    // Makes the second Next from a go straight to done.
    bool skip = false;
    // Makes nextPage answer null.
    bool block = false;
    // Decides whether the subclass or the wizard shows the returned page.
    bool showItself = true;
    // What confirmCancel returns.
    bool confirmAnswer = true;
    // Number of confirmCancel calls.
    int confirmCalls = 0;
};

// A close asked for by the window system, as the title bar's close button
// sends it.
void closeFromTitleBar(QWidget* window)
{
    // Sent to the QWindow rather than the widget, so it travels the way a window-system close
    // does. windowHandle() exists only once the widget has a native window, so callers show the
    // wizard first.
    QCloseEvent event;
    QCoreApplication::sendEvent(window->windowHandle(), &event);
}

// Waits for exposure so that key clicks, focus and isVisible apply to a real window. QVERIFY here
// returns only from this helper; a failure is still recorded for the test.
void showWizard(TestWizard& wizard)
{
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
}

} // namespace

class TestFsmWizard : public QObject
{
    Q_OBJECT
private slots:
    void construction();
    void transitions_data();
    void transitions();
    void pageSwitchOrder();
    void buttonsFollowThePage_data();
    void buttonsFollowThePage();
    void finishTakesThePlaceOfNext();
    void buttonTexts_data();
    void buttonTexts();
    void escapeKey_data();
    void escapeKey();
    void closeRules_data();
    void closeRules();
    void closeCommandFollowsCancel();
    void accelerators_data();
    void accelerators();
    void noCurrentPage();
    void deletedCurrentPage();
    void focusedButtonIsTheDefault();
    void interiorPageTakesTheColours();
    void navigationPane();
    void logoAndSize();
    void helpVisibility();
};

// Checks the default build: dialog type with title, system menu and minimise hints; five buttons
// with their texts, an 80x25 minimum and the wizard as parent; a centred unscaled logo; a sunken
// horizontal line three pixels high; the layouts, found by object name; and the default colours.
void TestFsmWizard::construction()
{
    TestWizard wizard;
    const Qt::WindowFlags flags = wizard.windowFlags();
    QCOMPARE(wizard.windowType(), Qt::Dialog);
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);

    const QList<QPair<QPushButton*, QString>> buttons = {
        {wizard.backButton(), "< &Back"}, {wizard.nextButton(), "&Next >"}, {wizard.finishButton(), "&Finish"},
        {wizard.cancelButton(), "&Cancel"}, {wizard.helpButton(), "&Help"}};
    for (const auto& b : buttons) {
        QCOMPARE(b.first->text(), b.second);
        QCOMPARE(b.first->minimumSize(), QSize(80, 25));
        QCOMPARE(b.first->parentWidget(), &wizard);
    }

    QVERIFY(wizard.logoLabel());
    QVERIFY(!wizard.logoLabel()->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!wizard.logoLabel()->hasScaledContents());
    QCOMPARE(wizard.logoLabel()->alignment(), Qt::AlignCenter);

    QFrame* line = wizard.findChild<QFrame*>("<hr>");
    QVERIFY(line);
    QCOMPARE(line->frameShape(), QFrame::HLine);
    QCOMPARE(line->frameShadow(), QFrame::Sunken);
    QCOMPARE(line->height(), 3);

    QVERIFY(wizard.layout());
    QCOMPARE(wizard.layout()->objectName(), QString("horizontalPageRegion"));
    QVERIFY(wizard.findChild<QBoxLayout*>("navLayout"));
    QBoxLayout* top = wizard.findChild<QBoxLayout*>("top-level layout");
    QVERIFY(top);
    // The current page sits at index 0 of the top-level layout with stretch 10, and the line sits
    // below it at index 1.
    QCOMPARE(top->indexOf(wizard.currentPage()), 0);
    QCOMPARE(top->stretch(0), 10);
    QCOMPARE(top->indexOf(line), 1);

    QCOMPARE(wizard.windowColor(), QColor(236, 233, 213));
    QCOMPARE(wizard.pageColor(), QColor(236, 233, 213));
    QCOMPARE(wizard.headerColor(), QColor(255, 255, 255));
    QCOMPARE(wizard.palette().color(QPalette::Window), QColor(236, 233, 213));

    // A new wizard starts on a blank page of its own.
    class Bare : public CFsmWizard
    {
    public:
        // Bare overrides only the two transition methods and shows no page, so any current page it
        // has comes from the base class.
        CWizardPage* nextPage(CWizardPage*) override { return nullptr; }
        CWizardPage* previousPage(CWizardPage*) override { return nullptr; }
    } bare;
    // Without any page of the subclass, a blank page of the wizard's own is current, parented to
    // the wizard and bound to it, and it is not an interior page.
    QVERIFY(bare.currentPage());
    QCOMPARE(bare.currentPage()->parentWidget(), &bare);
    QCOMPARE(bare.currentPage()->wizard(), &bare);
    QVERIFY(!bare.currentPage()->inherits("CWizardPageInterior"));
}

// Each row gives the buttons clicked in order, TestWizard's flags, the expected final page and the
// full log. A move logs the old page's wizardNext or wizardBack, then its killActive, then the new
// page's setActive.
void TestFsmWizard::transitions_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("block");
    QTest::addColumn<bool>("showItself");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("next") << QStringList{"next"} << false << false << true << "a"
                          << QStringList{"welcome:wizardNext", "welcome:killActive", "a:setActive"};
    // With showItself off the log is identical, so the wizard itself shows the page that nextPage
    // returned.
    QTest::newRow("next, wizard shows the page") << QStringList{"next"} << false << false << false << "a"
                                                  << QStringList{"welcome:wizardNext", "welcome:killActive",
                                                                 "a:setActive"};
    QTest::newRow("next twice") << QStringList{"next", "next"} << false << false << true << "b"
                                << QStringList{"welcome:wizardNext", "welcome:killActive", "a:setActive",
                                               "a:wizardNext", "a:killActive", "b:setActive"};
    // With skip, the second Next goes from a straight to done and b never appears.
    QTest::newRow("branch skips b") << QStringList{"next", "next"} << true << false << true << "done"
                                    << QStringList{"welcome:wizardNext", "welcome:killActive", "a:setActive",
                                                   "a:wizardNext", "a:killActive", "done:setActive"};
    QTest::newRow("back") << QStringList{"next", "next", "back"} << false << false << true << "a"
                          << QStringList{"welcome:wizardNext", "welcome:killActive", "a:setActive",
                                         "a:wizardNext", "a:killActive", "b:setActive", "b:wizardBack",
                                         "b:killActive", "a:setActive"};
    // Going back along the branch with the wizard showing pages: from done, Back returns to a.
    QTest::newRow("back along the branch") << QStringList{"next", "next", "back"} << true << false << false << "a"
                                           << QStringList{"welcome:wizardNext", "welcome:killActive", "a:setActive",
                                                          "a:wizardNext", "a:killActive", "done:setActive",
                                                          "done:wizardBack", "done:killActive", "a:setActive"};
    // The welcome page does not enable Back: the click does nothing.
    QTest::newRow("back on the first page") << QStringList{"back"} << false << false << true << "welcome"
                                            << QStringList();
    // A subclass answering null keeps the page.
    QTest::newRow("next refused") << QStringList{"next"} << false << true << true << "welcome"
                                  << QStringList{"welcome:wizardNext"};
    // Help is disabled on a by default, so the click logs nothing and the page stays a.
    QTest::newRow("help") << QStringList{"next", "help"} << false << false << true << "a"
                          << QStringList{"welcome:wizardNext", "welcome:killActive", "a:setActive"};
}

void TestFsmWizard::transitions()
{
    QFETCH(QStringList, clicks);
    QFETCH(bool, skip);
    QFETCH(bool, block);
    QFETCH(bool, showItself);
    QFETCH(QString, page);
    QFETCH(QStringList, log);

    TestWizard wizard;
    wizard.skip = skip;
    wizard.block = block;
    wizard.showItself = showItself;
    // click() does nothing on a disabled button, so rows such as Back on the first page depend on
    // the enabled state and not on the transition table.
    for (const QString& click : clicks) {
        QPushButton* button = click == "next"   ? wizard.nextButton()
                              : click == "back" ? wizard.backButton()
                                                : wizard.helpButton();
        button->click();
    }
    QCOMPARE(wizard.current(), page);
    QCOMPARE(wizard.log, log);
    // Only the current page is shown, in the page's place of the layout.
    for (CWizardPage* p : {wizard.welcome, wizard.a, wizard.b, wizard.done})
        QCOMPARE(p->isHidden(), p != wizard.currentPage());
    // After any sequence, the current page takes index 0 with stretch 10, so page swaps keep the
    // layout position of the page area.
    QBoxLayout* top = wizard.findChild<QBoxLayout*>("top-level layout");
    QCOMPARE(top->indexOf(wizard.currentPage()), 0);
    QCOMPARE(top->stretch(0), 10);
}

void TestFsmWizard::pageSwitchOrder()
{
    TestWizard wizard;
    // setActive comes before the new page is current; killActive of the
    // old page before that.
    QStringList seen;
    // Records the current page at the moment a emits setActive; seeing "welcome" shows the signal
    // fires before the switch.
    connect(wizard.a, &CWizardPage::setActive, &wizard, [&] { seen << wizard.current(); });
    wizard.slotNext();
    QCOMPARE(seen, QStringList{"welcome"});

    // Help: the page first, then the wizard.
    QSignalSpy help(&wizard, &CFsmWizard::helpClicked);
    // slotHelp is expected to emit the page's helpClicked first and then the wizard's own
    // helpClicked.
    wizard.slotHelp();
    QCOMPARE(wizard.log.last(), QString("a:helpClicked"));
    QCOMPARE(help.count(), 1);
}

// Rows give the enabled state of the five buttons for each page kind: welcome has no Back, only
// the completion page enables Finish and shows it in Next's place, and Help is off everywhere by
// default.
void TestFsmWizard::buttonsFollowThePage_data()
{
    QTest::addColumn<QString>("page");
    // back, next, finish, cancel, help enabled
    QTest::addColumn<QList<bool>>("enabled");
    QTest::addColumn<bool>("finishShown");
    QTest::newRow("welcome") << "welcome" << QList<bool>{false, true, false, true, false} << false;
    QTest::newRow("interior") << "a" << QList<bool>{true, true, false, true, false} << false;
    QTest::newRow("completion") << "done" << QList<bool>{true, true, true, true, false} << true;
}

void TestFsmWizard::buttonsFollowThePage()
{
    QFETCH(QString, page);
    QFETCH(QList<bool>, enabled);
    QFETCH(bool, finishShown);
    TestWizard wizard;
    // Pages are found by object name, which equals the name given at construction; current()
    // relies on the same thing.
    wizard.showPage(wizard.findChild<CWizardPage*>(page));
    QCOMPARE(wizard.current(), page);
    QCOMPARE((QList<bool>{wizard.backButton()->isEnabled(), wizard.nextButton()->isEnabled(),
                          wizard.finishButton()->isEnabled(), wizard.cancelButton()->isEnabled(),
                          wizard.helpButton()->isEnabled()}),
             enabled);
    // The Alt shortcuts follow Back and Next, and isCancelEnabled follows Cancel.
    QCOMPARE(wizard.backShortcut()->isEnabled(), enabled.at(0));
    QCOMPARE(wizard.nextShortcut()->isEnabled(), enabled.at(1));
    QCOMPARE(wizard.isCancelEnabled(), enabled.at(3));
    // Finish and Next are alternatives, so exactly one of them is hidden.
    QCOMPARE(wizard.finishButton()->isHidden(), !finishShown);
    QCOMPARE(wizard.nextButton()->isHidden(), finishShown);
}

// With skip set, two Nexts from welcome reach done.
void TestFsmWizard::finishTakesThePlaceOfNext()
{
    TestWizard wizard;
    wizard.skip = true;
    showWizard(wizard);
    wizard.slotNext();
    // Focus goes to Cancel first, so the later check shows that the wizard moved focus to Finish
    // and did not simply leave it there.
    wizard.cancelButton()->setFocus();
    QCOMPARE(wizard.focusWidget(), wizard.cancelButton());
    wizard.slotNext();
    QCOMPARE(wizard.current(), QString("done"));
    QVERIFY(wizard.finishButton()->isVisible());
    QVERIFY(!wizard.nextButton()->isVisible());
    QCOMPARE(wizard.focusWidget(), wizard.finishButton());
    // The finish button stands where Next stood: after Back.
    wizard.layout()->activate();
    QVERIFY(wizard.finishButton()->x() > wizard.backButton()->x());
    QVERIFY(wizard.finishButton()->x() < wizard.cancelButton()->x());

    // On the page before, without finish, Next comes back.
    wizard.backButton()->click();
    QCOMPARE(wizard.current(), QString("a"));
    QVERIFY(wizard.nextButton()->isVisible());
    QVERIFY(!wizard.finishButton()->isVisible());

    // Finishing closes the wizard without asking.
    wizard.slotNext();
    wizard.log.clear();
    wizard.finishButton()->click();
    // Finish logs killActive before wizardFinish, hides the wizard and never calls confirmCancel.
    QCOMPARE(wizard.log, QStringList({"done:killActive", "done:wizardFinish"}));
    QVERIFY(wizard.isFinished());
    QVERIFY(!wizard.isVisible());
    QCOMPARE(wizard.confirmCalls, 0);
}

// An empty string means the page sets no text of its own; "only next" changes Next alone.
void TestFsmWizard::buttonTexts_data()
{
    QTest::addColumn<QString>("back");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("defaults") << "" << "" << "";
    QTest::newRow("own texts") << "&Previous" << "&Continue" << "&Abort";
    QTest::newRow("only next") << "" << "Go &on" << "";
}

void TestFsmWizard::buttonTexts()
{
    QFETCH(QString, back);
    QFETCH(QString, next);
    QFETCH(QString, cancel);
    TestWizard wizard;
    wizard.b->setTextButtonBack(back);
    wizard.b->setTextButtonNext(next);
    wizard.b->setTextButtonCancel(cancel);
    wizard.showPage(wizard.b);
    // A page text replaces the default only when it is non-empty.
    QCOMPARE(wizard.backButton()->text(), back.isEmpty() ? QString("< &Back") : back);
    QCOMPARE(wizard.nextButton()->text(), next.isEmpty() ? QString("&Next >") : next);
    QCOMPARE(wizard.cancelButton()->text(), cancel.isEmpty() ? QString("&Cancel") : cancel);
    // The next page without texts of its own gets the defaults back.
    wizard.showPage(wizard.a);
    QCOMPARE(wizard.backButton()->text(), QString("< &Back"));
    QCOMPARE(wizard.nextButton()->text(), QString("&Next >"));
    QCOMPARE(wizard.cancelButton()->text(), QString("&Cancel"));
}

// In these rows Escape closes only when the page enables Cancel. It asks once and closes on a true
// answer, and with close-without-confirmation it closes without asking. Whether another key is
// accepted matches the Cancel state.
void TestFsmWizard::escapeKey_data()
{
    QTest::addColumn<bool>("cancelEnabled");
    QTest::addColumn<bool>("withoutConfirmation");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("otherKeyConsumed");
    QTest::newRow("cancel disabled") << false << false << true << false << 0 << false;
    QTest::newRow("confirmed") << true << false << true << true << 1 << true;
    QTest::newRow("refused") << true << false << false << false << 1 << true;
    QTest::newRow("without confirmation") << true << true << false << true << 0 << true;
}

void TestFsmWizard::escapeKey()
{
    QFETCH(bool, cancelEnabled);
    QFETCH(bool, withoutConfirmation);
    QFETCH(bool, answer);
    QFETCH(bool, closed);
    QFETCH(int, asked);
    QFETCH(bool, otherKeyConsumed);
    TestWizard wizard;
    wizard.confirmAnswer = answer;
    wizard.setCloseWithoutConfirmation(withoutConfirmation);
    wizard.a->setEnabledCancel(cancelEnabled);
    wizard.showPage(wizard.a);
    showWizard(wizard);

    // A plain key is sent first to show that it does not close the wizard; its accepted flag is
    // checked against the row.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(&wizard, &other);
    QCOMPARE(other.isAccepted(), otherKeyConsumed);
    QVERIFY(wizard.isVisible());

    QTest::keyClick(&wizard, Qt::Key_Escape);
    QCOMPARE(!wizard.isVisible(), closed);
    QCOMPARE(wizard.confirmCalls, asked);
}

// Rows pair a way of closing with the wizard's state. Cancel asks even when closing without
// confirmation; a title-bar close is off while the page disables Cancel, but a program close()
// still asks once and closes; with input disabled, only Finish closes.
void TestFsmWizard::closeRules_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("withoutConfirmation");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("cancelEnabled");
    QTest::addColumn<bool>("inputEnabled");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("asked");
    QTest::newRow("title bar, confirmed") << "title" << false << true << true << true << true << 1;
    QTest::newRow("title bar, refused") << "title" << false << false << true << true << false << 1;
    QTest::newRow("title bar without confirmation") << "title" << true << false << true << true << true << 0;
    QTest::newRow("cancel button, confirmed") << "cancel" << false << true << true << true << true << 1;
    QTest::newRow("cancel button, refused") << "cancel" << false << false << true << true << false << 1;
    // Cancel still asks when the wizard may close without confirmation.
    QTest::newRow("cancel button without confirmation") << "cancel" << true << false << true << true << false << 1;
    QTest::newRow("cancel button without confirmation, yes") << "cancel" << true << true << true << true << true
                                                             << 1;
    // The close command is off while the page does not enable Cancel.
    QTest::newRow("title bar, cancel disabled") << "title" << true << true << false << true << false << 0;
    QTest::newRow("program close, cancel disabled") << "close" << false << true << false << true << true << 1;
    QTest::newRow("program close without confirmation") << "close" << true << false << true << true << true << 0;
    // With the wizard's input disabled, nothing closes it but finishing.
    QTest::newRow("title bar, input disabled") << "title" << true << true << true << false << false << 0;
    QTest::newRow("cancel, input disabled") << "cancel" << false << true << true << false << false << 0;
    QTest::newRow("finish, input disabled") << "finish" << false << false << true << false << true << 0;
}

void TestFsmWizard::closeRules()
{
    QFETCH(QString, how);
    QFETCH(bool, withoutConfirmation);
    QFETCH(bool, answer);
    QFETCH(bool, cancelEnabled);
    QFETCH(bool, inputEnabled);
    QFETCH(bool, closed);
    QFETCH(int, asked);
    TestWizard wizard;
    wizard.confirmAnswer = answer;
    wizard.setCloseWithoutConfirmation(withoutConfirmation);
    wizard.a->setEnabledCancel(cancelEnabled);
    wizard.showPage(wizard.a);
    showWizard(wizard);
    // The disable comes after showing. The input-disabled rows expect the title bar and Cancel
    // neither to close nor to ask, and Finish to close.
    wizard.setEnabled(inputEnabled);

    if (how == "title")
        closeFromTitleBar(&wizard);
    else if (how == "cancel")
        wizard.slotCancel();
    else if (how == "finish")
        wizard.slotFinish();
    else
        wizard.close();
    // Closed means hidden; asked counts the confirmCancel calls.
    QCOMPARE(!wizard.isVisible(), closed);
    QCOMPARE(wizard.confirmCalls, asked);
}

// The close command follows both the current page's Cancel flag and the wizard's setCancelEnabled.
void TestFsmWizard::closeCommandFollowsCancel()
{
    TestWizard wizard;
    QVERIFY(wizard.isCloseCommandEnabled());
    wizard.b->setEnabledCancel(false);
    wizard.showPage(wizard.b);
    QVERIFY(!wizard.isCloseCommandEnabled());
    QVERIFY(!wizard.cancelButton()->isEnabled());
    // Enabling Cancel on the current page gives the close command back.
    wizard.b->setEnabledCancel(true);
    QVERIFY(wizard.isCloseCommandEnabled());
    wizard.setCancelEnabled(false);
    QVERIFY(!wizard.isCloseCommandEnabled());

    // After a cancel that was refused, a later title bar close is again a
    // close of the window, not of Cancel.
    wizard.setCancelEnabled(true);
    // Cancel always asks, so the refused answer keeps the wizard open. The title-bar close that
    // follows uses close-without-confirmation and closes without asking, so the refused Cancel
    // leaves no state behind.
    wizard.setCloseWithoutConfirmation(true);
    wizard.confirmAnswer = false;
    showWizard(wizard);
    wizard.slotCancel();
    QVERIFY(wizard.isVisible());
    closeFromTitleBar(&wizard);
    QVERIFY(!wizard.isVisible());
}

// Alt+Right follows Next's enabled state: enabled goes a to b and back to a, while disabled stays
// on a and Alt+Left then goes to welcome.
void TestFsmWizard::accelerators_data()
{
    QTest::addColumn<bool>("nextEnabled");
    QTest::addColumn<QString>("afterRight");
    QTest::addColumn<QString>("afterLeft");
    QTest::newRow("next enabled") << true << "b" << "a";
    QTest::newRow("next disabled") << false << "a" << "welcome";
}

void TestFsmWizard::accelerators()
{
    QFETCH(bool, nextEnabled);
    QFETCH(QString, afterRight);
    QFETCH(QString, afterLeft);
    TestWizard wizard;
    wizard.a->setEnabledNext(nextEnabled);
    wizard.showPage(wizard.a);
    showWizard(wizard);
    // A QShortcut in its default window context fires only while its window is active, so the
    // wizard is activated and the test waits for it.
    QApplication::setActiveWindow(&wizard);
    QVERIFY(QTest::qWaitForWindowActive(&wizard));
    QCOMPARE(wizard.nextShortcut()->isEnabled(), nextEnabled);

    QTest::keyClick(&wizard, Qt::Key_Right, Qt::AltModifier);
    QCOMPARE(wizard.current(), afterRight);
    QTest::keyClick(&wizard, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(wizard.current(), afterLeft);
}

// showPage(nullptr) hides the current page and leaves none, and emits no page signals.
void TestFsmWizard::noCurrentPage()
{
    TestWizard wizard;
    showWizard(wizard);
    wizard.showPage(nullptr);
    QVERIFY(!wizard.currentPage());
    QVERIFY(wizard.welcome->isHidden());
    QCOMPARE(wizard.log, QStringList());

    // One expected warning is registered per slot, because each ignoreMessage matches a single
    // occurrence and all four slots below are expected to produce it.
    for (int i = 0; i < 4; ++i)
        QTest::ignoreMessage(QtWarningMsg, "ASSERT: \"d->current\" in fsmwizard.cpp");
    wizard.slotNext();
    wizard.slotBack();
    wizard.slotFinish();
    wizard.slotCancel();
    // None of the four finished, closed or asked.
    QVERIFY(!wizard.isFinished());
    QVERIFY(wizard.isVisible());
    QCOMPARE(wizard.confirmCalls, 0);
    // Help still reaches the wizard's own signal.
    QSignalSpy help(&wizard, &CFsmWizard::helpClicked);
    // Help needs no page to reach the wizard's own signal.
    wizard.slotHelp();
    QCOMPARE(help.count(), 1);

    // A page again.
    wizard.showPage(wizard.b);
    // The log holds only b:setActive; no killActive comes, because no page was current.
    QCOMPARE(wizard.current(), QString("b"));
    QCOMPARE(wizard.log, QStringList{"b:setActive"});
}

void TestFsmWizard::deletedCurrentPage()
{
    TestWizard wizard;
    wizard.showPage(wizard.a);
    // The wizard notices the deletion: currentPage becomes null and Next warns as it does with no
    // page.
    delete wizard.a;
    // Cleared so the test class keeps no dangling pointer to the deleted page.
    wizard.a = nullptr;
    QVERIFY(!wizard.currentPage());
    QTest::ignoreMessage(QtWarningMsg, "ASSERT: \"d->current\" in fsmwizard.cpp");
    wizard.slotNext();
    wizard.showPage(wizard.b);
    QCOMPARE(wizard.current(), QString("b"));
}

// The default button follows focus: FocusIn makes Next the default and FocusOut clears it. The
// events are sent directly, with no window shown.
void TestFsmWizard::focusedButtonIsTheDefault()
{
    TestWizard wizard;
    QPushButton* next = wizard.nextButton();
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(next, &in);
    QVERIFY(next->isDefault());
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(next, &out);
    QVERIFY(!next->isDefault());
}

void TestFsmWizard::interiorPageTakesTheColours()
{
    TestWizard wizard;
    // The arguments are the window, page and header colours. Buttons take the window colour; the
    // interior page takes the page colour, and its header frame and title label take the header
    // colour.
    wizard.setColors(QColor(1, 2, 3), QColor(40, 50, 60), QColor(200, 201, 202));
    QCOMPARE(wizard.palette().color(QPalette::Window), QColor(1, 2, 3));
    QCOMPARE(wizard.backButton()->palette().color(QPalette::Button), QColor(1, 2, 3));
    // Checked after showPage, so the colours also reach a page shown after setColors.
    wizard.showPage(wizard.a);
    QCOMPARE(wizard.a->palette().color(QPalette::Window), QColor(40, 50, 60));
    QCOMPARE(wizard.a->headerFrame()->palette().color(QPalette::Window), QColor(200, 201, 202));
    QCOMPARE(wizard.a->titleLabel()->palette().color(QPalette::Window), QColor(200, 201, 202));
}

void TestFsmWizard::navigationPane()
{
    TestWizard wizard;
    wizard.setWizardSize(760, 420);
    wizard.setNavigationPaneWidth(150);
    wizard.setNavigationSpacingMode("weighted");
    wizard.setNavigationLabelFrame("panel", "sunken", 2);
    wizard.setNavigationColors(QColor(9, 9, 9), QColor(1, 1, 1), QColor(2, 2, 2));
    wizard.setColors(wizard.windowColor(), wizard.pageColor(), QColor(250, 240, 230));
    // The state names come out as the second field of each entry, with "Finished" appended; the
    // other fields are not checked here.
    wizard.showNavigationPane({"a;Connect;2", "a;Configure;1"});
    CNavigationPane* pane = wizard.navigationPane();
    QVERIFY(pane);
    QCOMPARE(pane->objectName(), QString("navigationPane"));
    // The width comes from setNavigationPaneWidth and the height from the 420 given to
    // setWizardSize.
    QCOMPARE(pane->size(), QSize(150, 420));
    QCOMPARE(pane->spacingMode(), CNavigationPane::Weighted);
    QCOMPARE(pane->labelLineWidth(), 2);
    QCOMPARE(pane->paneColor(), QColor(9, 9, 9));
    // The label colour is the header colour from setColors, not one of the setNavigationColors
    // values.
    QCOMPARE(pane->labelColor(), QColor(250, 240, 230));
    QCOMPARE(pane->progressBarColor(), QColor(1, 1, 1));
    QCOMPARE(pane->progressBarBackground(), QColor(2, 2, 2));
    QCOMPARE(pane->stateNames(), QStringList({"Connect", "Configure", "Finished"}));
    QBoxLayout* nav = wizard.findChild<QBoxLayout*>("navLayout");
    QVERIFY(nav);
    // The pane is first in navLayout, which is why it stands left of the page once shown.
    QCOMPARE(nav->indexOf(pane), 0);

    showWizard(wizard);
    QVERIFY(pane->isVisible());
    QVERIFY(pane->x() < wizard.currentPage()->x());
    wizard.setNavigationState(1);
    // State 1 sets the label at index 1 in italics.
    QCOMPARE(pane->labels().at(1)->font().italic(), true);
    wizard.setNavigationProgress(60);
    QCOMPARE(pane->progressBar()->value(), 60);

    // Showing again keeps the one pane and gives it the new states.
    wizard.showNavigationPane({"a;Only;1"});
    // Showing again reuses the same pane object.
    QCOMPARE(wizard.navigationPane(), pane);
    QCOMPARE(pane->stateNames(), QStringList({"Only", "Finished"}));

    // QPointer turns null when the pane is destroyed, which shows that removal deletes it.
    QPointer<CNavigationPane> gone = pane;
    wizard.removeNavigationPane();
    QVERIFY(gone.isNull());
    QVERIFY(!wizard.navigationPane());
    // After removal the wizard is back at the 760x420 set earlier, as both its size and its
    // minimum.
    QCOMPARE(wizard.size(), QSize(760, 420));
    QCOMPARE(wizard.minimumSize(), QSize(760, 420));
    // A second removal with no pane is expected to do nothing.
    wizard.removeNavigationPane();
}

void TestFsmWizard::logoAndSize()
{
    TestWizard wizard;
    // A null pixmap hides the logo label; a real one shows it at its own 20x10, since the label
    // does not scale.
    wizard.setLogo(QPixmap());
    QVERIFY(wizard.logoLabel()->isHidden());
    QPixmap logo(20, 10);
    logo.fill(Qt::blue);
    wizard.setLogo(logo);
    QVERIFY(!wizard.logoLabel()->isHidden());
    QCOMPARE(wizard.logoLabel()->pixmap(Qt::ReturnByValue).size(), QSize(20, 10));

    // setWizardSize sets both minimum and maximum, so the shown size equals it.
    wizard.setWizardSize(700, 450);
    QCOMPARE(wizard.wizardSize(), QSize(700, 450));
    QCOMPARE(wizard.minimumSize(), QSize(700, 450));
    QCOMPARE(wizard.maximumSize(), QSize(700, 450));
    showWizard(wizard);
    QCOMPARE(wizard.size(), QSize(700, 450));
}

void TestFsmWizard::helpVisibility()
{
    TestWizard wizard;
    wizard.setHelpVisible(false);
    QVERIFY(wizard.helpButton()->isHidden());
    wizard.a->setEnabledHelp(true);
    wizard.showPage(wizard.a);
    // Rebuilding the button row keeps a hidden Help hidden.
    QVERIFY(wizard.helpButton()->isHidden());
    // Enabled and visible are separate: the page enables Help while the button stays hidden until
    // setHelpVisible(true).
    QVERIFY(wizard.helpButton()->isEnabled());
    wizard.setHelpVisible(true);
    QVERIFY(!wizard.helpButton()->isHidden());
}

QTEST_MAIN(TestFsmWizard)
#include "tst_fsmwizard.moc"
