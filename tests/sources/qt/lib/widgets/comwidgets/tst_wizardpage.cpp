// Wizard pages: their properties and signals, the three page kinds, label
// texts from files with translatable parts, and the minimum sizes that
// adjustLayout() gives.
#include "sources/qt/lib/framework/cresourcefactory.h"
#include "sources/qt/lib/kernel/cpropertyobject.h"
#include "sources/qt/lib/widgets/comwidgets/cimagebutton.h"
#include "sources/qt/lib/widgets/comwidgets/cprogressbar.h"
#include "sources/qt/lib/widgets/comwidgets/cwizardimages.h"
#include "sources/qt/lib/widgets/comwidgets/fsmwizard.h"
#include "sources/qt/lib/widgets/comwidgets/wizardpage.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {

// A translator of the context "configuration" with a fixed table.
class TableTranslator : public QTranslator
{
public:
    QHash<QString, QString> table;
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        if (QLatin1String(context) != QLatin1String("configuration"))
            return QString();
        return table.value(QString::fromUtf8(source));
    }
    // Reports itself as not empty even though no file was loaded, so the table counts as holding
    // translations.
    bool isEmpty() const override { return false; }
};

// The smallest wizard: one page after another, as added.
class ListWizard : public CFsmWizard
{
public:
    QList<CWizardPage*> pages;
    // The neighbours come from the order of pages: indexOf is -1 for a page not in the list, and
    // such a page has no next. With pages [a, b], next(a) is b (i = 0, 1 < 2) and next(b) is null
    // (2 < 2 fails).
    CWizardPage* nextPage(CWizardPage* current) override
    {
        const int i = pages.indexOf(current);
        return i >= 0 && i + 1 < pages.size() ? pages.at(i + 1) : nullptr;
    }
    CWizardPage* previousPage(CWizardPage* current) override
    {
        const int i = pages.indexOf(current);
        // The test i > 0 gives both the first page (0) and an unknown page (-1) no previous page.
        return i > 0 ? pages.at(i - 1) : nullptr;
    }
};

// A welcome page whose subclass adds a header.
class HeaderWelcome : public CWizardPageWelcome
{
public:
    // Sets the inherited header member, which a welcome page does not make itself.
    // resizeKeepsTheSize needs a header on a welcome page.
    HeaderWelcome() { m_headerFrame = new QFrame(this); }
};

// Returns an empty path when the file cannot be opened, and callers check for that. The QFile
// closes and flushes when it leaves scope, before the caller reads the file.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(data);
    return path;
}

} // namespace

// Qt Test runs the private slots in declaration order. initTestCase runs once first, cleanup runs
// after each test function, and each _data slot supplies rows to the slot of the same name without
// the suffix.
class TestWizardPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void plainPage();
    void propertiesInOrder();
    void signalsInOrder();
    void pageKindDefaults_data();
    void pageKindDefaults();
    void interiorHeader();
    void titleHidesOnEmptyMarker();
    void pixmapShowsOrHidesTheImage();
    void imagesComeFromTheImageSource();
    void welcomeBackground();
    void setLabelText_data();
    void setLabelText();
    void setLabelTextFromFile_data();
    void setLabelTextFromFile();
    void translateParts_data();
    void translateParts();
    void enabledFlagUpdatesTheWizard();
    void slotsReachTheWizard();
    void slotsWithoutWizardWarn();
    void lineEditValues();
    void adjustLayoutMinimumSizes();
    void interiorColors();
    void setContentPlacesTheWidget();
    void resizeKeepsTheSize();

private:
    // Installed in initTestCase and kept alive as a member for the whole run, since an installed
    // translator must outlive its use.
    TableTranslator m_translator;
    // One temporary directory is shared by all file tests and removed when the test object is
    // destroyed.
    QTemporaryDir m_dir;
};

void TestWizardPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The "Hello" entry serves the file and translateParts rows. "a<b" is the key that decoded
    // entities must produce.
    m_translator.table.insert("Hello", "Bonjour");
    m_translator.table.insert("a<b", "a inf b");
    QVERIFY(QCoreApplication::installTranslator(&m_translator));
}

void TestWizardPage::cleanup()
{
    // imagesComeFromTheImageSource points the built-in prefix at the temporary directory.
    // Restoring it after every test keeps the green icon from reaching later tests.
    CResourceFactory::setBuiltinPrefixes({QStringLiteral(":/images/")});
}

void TestWizardPage::plainPage()
{
    // A bare CWizardPage has no title, subtitle or image labels and no wizard.
    CWizardPage page(nullptr, "plain");
    QCOMPARE(page.objectName(), QString("plain"));
    QCOMPARE(page.minimumSize(), QSize(500, 330));
    QVERIFY(!page.wizard());
    QVERIFY(!page.enabledBack() && !page.enabledNext() && !page.enabledFinish() && !page.enabledHelp()
            && !page.enabledCancel());
    QVERIFY(page.textButtonBack().isEmpty());
    // Without labels the texts are kept on the page.
    page.setTitle("T");
    page.setSubTitle("S");
    QCOMPARE(page.title(), QString("T"));
    QCOMPARE(page.subTitle(), QString("S"));
    // With no image label the pixmap is not kept, so it reads back null.
    page.setPixmap(QPixmap(4, 4));
    QVERIFY(page.pixmap().isNull());
    QVERIFY(!page.headerFrame());
}

void TestWizardPage::propertiesInOrder()
{
    const QMetaObject* meta = &CWizardPage::staticMetaObject;
    QStringList names;
    // Starting at propertyOffset skips the inherited QWidget properties, so only the properties
    // declared by CWizardPage are listed, in declaration order.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names << QString::fromLatin1(meta->property(i).name());
    QCOMPARE(names, QStringList({"title", "subTitle", "textButtonBack", "textButtonNext", "textButtonCancel",
                                 "enabledBack", "enabledNext", "enabledFinish", "enabledHelp", "enabledCancel",
                                 "pixmap"}));

    CWizardPageInterior page;
    // setProperty returns true only for a declared property that accepts the value. The property
    // writes go through the same setters as direct calls.
    QVERIFY(page.setProperty("textButtonNext", QString("Go")));
    QCOMPARE(page.textButtonNext(), QString("Go"));
    QVERIFY(page.setProperty("enabledHelp", true));
    QVERIFY(page.enabledHelp());
    QVERIFY(page.setProperty("title", QString("Via property")));
    // On an interior page the title property reaches the title label itself.
    QCOMPARE(page.titleLabel()->text(), QString("Via property"));
}

void TestWizardPage::signalsInOrder()
{
    const QMetaObject* meta = &CWizardPage::staticMetaObject;
    QStringList signalNames;
    QStringList slotNames;
    // Signals of any access are collected, but only public slots; protected and private slots are
    // left out.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() == QMetaMethod::Signal)
            signalNames << QString::fromLatin1(m.methodSignature());
        else if (m.methodType() == QMetaMethod::Slot && m.access() == QMetaMethod::Public)
            slotNames << QString::fromLatin1(m.methodSignature());
    }
    QCOMPARE(signalNames, QStringList({"helpClicked()", "wizardCanceled()", "wizardNext()", "wizardBack()",
                                       "wizardFinish()", "setActive()", "killActive()"}));
    QCOMPARE(slotNames, QStringList({"pageNext()", "pageBack()", "pageFinish()"}));
}

void TestWizardPage::pageKindDefaults_data()
{
    QTest::addColumn<int>("kind");
    // The column order matters: the lists are compared element by element with the getters in the
    // same order.
    QTest::addColumn<QList<bool>>("flags"); // back, next, finish, help, cancel
    // The kind values 0, 1 and 2 select interior, welcome and completion in pageKindDefaults.
    QTest::newRow("interior") << 0 << QList<bool>{true, true, false, false, true};
    QTest::newRow("welcome") << 1 << QList<bool>{false, true, false, false, true};
    QTest::newRow("completion") << 2 << QList<bool>{true, true, true, false, true};
}

void TestWizardPage::pageKindDefaults()
{
    QFETCH(int, kind);
    QFETCH(QList<bool>, flags);
    // unique_ptr deletes the page on every return, including the early return of a failed
    // QCOMPARE.
    std::unique_ptr<CWizardPage> page;
    if (kind == 0)
        page.reset(new CWizardPageInterior);
    else if (kind == 1)
        page.reset(new CWizardPageWelcome);
    else
        page.reset(new CWizardPageCompletion);
    QCOMPARE((QList<bool>{page->enabledBack(), page->enabledNext(), page->enabledFinish(), page->enabledHelp(),
                          page->enabledCancel()}),
             flags);
    QCOMPARE(page->minimumSize(), QSize(500, 330));
    if (kind == 0) {
        // Only the interior page starts with sample title and subtitle texts, and with a non-white
        // window colour.
        QCOMPARE(page->title(), QString("Sample Header Title"));
        QCOMPARE(page->subTitle(), QString("Sample header subtitle will help a user complete a certain task in the "
                                           "Sample Wizard by clarifying the task in some way."));
        QCOMPARE(page->palette().color(QPalette::Window), QColor(236, 233, 216));
    } else {
        QCOMPARE(page->palette().color(QPalette::Window), QColor(Qt::white));
        // Welcome and completion pages have no window title and own a background label.
        QVERIFY(page->windowTitle().isEmpty());
        QVERIFY(page->backgroundLabel());
    }
}

void TestWizardPage::interiorHeader()
{
    CWizardPageInterior page;
    // Children are looked up by object name, so these names are part of what the test fixes.
    QFrame* header = page.findChild<QFrame*>("headerFrame");
    QVERIFY(header);
    QCOMPARE(header, page.headerFrame());
    QCOMPARE(header->pos(), QPoint(0, 0));
    QCOMPARE(header->height(), 60);
    QCOMPARE(header->maximumSize(), QSize(32767, 60));
    QCOMPARE(header->frameShape(), QFrame::NoFrame);
    QCOMPARE(header->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(header->layout());
    QCOMPARE(header->layout()->objectName(), QString("headerFrameLayout"));

    QFrame* titleFrame = page.findChild<QFrame*>("titleFrame");
    QVERIFY(titleFrame);
    QCOMPARE(titleFrame->layout()->objectName(), QString("titleFrameLayout"));
    QCOMPARE(titleFrame->layout()->contentsMargins(), QMargins(3, 3, 3, 3));
    QFrame* subTitleFrame = page.findChild<QFrame*>("subTitleFrame");
    QVERIFY(subTitleFrame);
    QCOMPARE(subTitleFrame->layout()->objectName(), QString("subTitleFrameLayout"));

    QLabel* title = page.findChild<QLabel*>("labelTitle");
    QVERIFY(title);
    // 75 is QFont::Bold on Qt 5's weight scale.
    QCOMPARE(title->font().weight(), 75);
    QCOMPARE(title->indent(), 5);
    QCOMPARE(title->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    QCOMPARE(title->maximumHeight(), 20);
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(Qt::black));

    QLabel* subTitle = page.findChild<QLabel*>("labelSubTitle");
    QVERIFY(subTitle);
    QVERIFY(subTitle->wordWrap());
    QCOMPARE(subTitle->alignment(), Qt::AlignLeft | Qt::AlignTop);
    QCOMPARE(subTitle->maximumHeight(), 35);

    QLabel* image = page.findChild<QLabel*>("labelImage");
    QVERIFY(image);
    // The image label is fixed at 50x50 with scaled contents, so any pixmap is drawn at that size.
    QCOMPARE(image->size(), QSize(50, 50));
    QCOMPARE(image->minimumSize(), QSize(50, 50));
    QCOMPARE(image->maximumSize(), QSize(50, 50));
    QVERIFY(image->hasScaledContents());
    // An interior page starts with a pixmap.
    QVERIFY(!page.pixmap().isNull());
}

void TestWizardPage::titleHidesOnEmptyMarker()
{
    CWizardPageInterior page;
    // Showing the page lets isVisible be true, since isVisible also needs every ancestor shown.
    page.show();
    QLabel* title = page.titleLabel();
    QVERIFY(title->isVisible());
    // The marker anywhere in the text hides the label and does not store the text, so the old
    // sample title remains.
    page.setTitle("Step <!--empty--> one");
    QVERIFY(title->isHidden());
    QCOMPARE(page.title(), QString("Sample Header Title"));
    // A later ordinary title sets the text and leaves the label hidden.
    page.setTitle("Ordinary");
    QCOMPARE(page.title(), QString("Ordinary"));
    QVERIFY(title->isHidden());
    // The label is shown again by hand, since a later ordinary title does not show it.
    title->show();
    QVERIFY(title->isVisible());

    // The marker is case-sensitive.
    page.setSubTitle("<!--EMPTY-->");
    // isHidden checks only an explicit hide of the label itself, so it reflects what setSubTitle
    // did.
    QVERIFY(!page.subTitleLabel()->isHidden());
    QCOMPARE(page.subTitle(), QString("<!--EMPTY-->"));
    page.setSubTitle("<!--empty-->");
    QVERIFY(page.subTitleLabel()->isHidden());
}

void TestWizardPage::pixmapShowsOrHidesTheImage()
{
    CWizardPageInterior page;
    // A null pixmap hides the image label and a real one shows it again.
    page.setPixmap(QPixmap());
    QVERIFY(page.imageLabel()->isHidden());
    QPixmap red(10, 10);
    red.fill(Qt::red);
    page.setPixmap(red);
    QVERIFY(!page.imageLabel()->isHidden());
    // The pixel check shows that the pixmap itself was stored, not just one of the same size.
    QCOMPARE(page.pixmap().toImage().pixelColor(1, 1).rgb(), QColor(Qt::red).rgb());
    QCOMPARE(page.property("pixmap").value<QPixmap>().size(), QSize(10, 10));
}

void TestWizardPage::imagesComeFromTheImageSource()
{
    // Without a picture of the program the wizard draws its own.
    for (const QString& name : {CWizardImages::logoName(), CWizardImages::iconName(), CWizardImages::backgroundName()})
        QVERIFY2(!CWizardImages::pixmap(name).isNull(), qPrintable(name));
    QVERIFY(CWizardImages::pixmap("nothing.png").isNull());

    // A picture of the program's image source wins.
    QImage green(20, 20, QImage::Format_RGB32);
    green.fill(Qt::green);
    QVERIFY(m_dir.path().size() > 0);
    // mkpath makes the intermediate folders. The test expects the icon at res/wizardicon.png under
    // the prefix set below.
    QDir(m_dir.path()).mkpath("builtin/res");
    QVERIFY(green.save(m_dir.filePath("builtin/res/wizardicon.png")));
    // Replaces the prefixes for this test only; cleanup restores them.
    CResourceFactory::setBuiltinPrefixes({m_dir.filePath("builtin")});
    CWizardPageInterior page;
    const QImage shown = page.pixmap().toImage();
    // Size 20x20 and green pixels show the file's image was used rather than a drawn one.
    QCOMPARE(shown.size(), QSize(20, 20));
    QCOMPARE(shown.pixelColor(3, 3).rgb(), QColor(Qt::green).rgb());
}

void TestWizardPage::welcomeBackground()
{
    CWizardPageWelcome page;
    // The object name is all lower case, unlike the one adjustLayout tests.
    QLabel* background = page.findChild<QLabel*>("backgroundlabel");
    QVERIFY(background);
    QCOMPARE(background, page.backgroundLabel());
    QVERIFY(background->hasScaledContents());
    QCOMPARE(background->alignment(), Qt::AlignTop);
    // The background is a texture brush painted by the label's own auto-filled background.
    QVERIFY(!background->palette().brush(QPalette::Window).texture().isNull());
    QVERIFY(background->autoFillBackground());
}

void TestWizardPage::setLabelText_data()
{
    QTest::addColumn<bool>("withLabel");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("shown");
    // For the kind "file" the text is a path; any other kind, even empty, puts the text itself on
    // the label as rich text.
    QTest::newRow("text") << true << "text" << "<b>Hi</b>" << "" << true << "<b>Hi</b>";
    QTest::newRow("any kind but file") << true << "" << "plain" << "old" << true << "plain";
    // A text equal to previous returns true without touching the label, even for a path that does
    // not exist.
    QTest::newRow("same as before") << true << "file" << "/no/such/file" << "/no/such/file" << true << "before";
    // With no label the call fails, and no warning is expected.
    QTest::newRow("no label") << false << "text" << "x" << "" << false << "";
    QTest::newRow("missing file") << true << "file" << "/no/such/file" << "" << false << "before";
    // A directory fails like a missing file: false, a warning, and the label unchanged.
    QTest::newRow("directory") << true << "file" << "/tmp" << "" << false << "before";
}

void TestWizardPage::setLabelText()
{
    QFETCH(bool, withLabel);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, previous);
    QFETCH(bool, result);
    QFETCH(QString, shown);
    CWizardPage page;
    QLabel* label = new QLabel("before", &page);
    // Every failing row with a label must print this warning, because an ignored message that
    // never arrives fails the test.
    if (withLabel && !result)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("CWizardPage::setLabelText: .*"));
    QCOMPARE(page.setLabelText(withLabel ? label : nullptr, kind, text, previous), result);
    if (withLabel)
        QCOMPARE(label->text(), shown);
    // The format is checked only when the text was really applied.
    if (withLabel && result && text != previous)
        QCOMPARE(label->textFormat(), Qt::RichText);
}

void TestWizardPage::setLabelTextFromFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("shown");
    // Line ends are dropped without a space. "\r\n" counts the same as "\n".
    QTest::newRow("two lines joined") << QByteArray("Hello\nWorld\n") << "HelloWorld";
    QTest::newRow("windows line ends") << QByteArray("Hello\r\nWorld\r\n") << "HelloWorld";
    QTest::newRow("translated part") << QByteArray("<p>tr(\"Hello\")!</p>") << "<p>Bonjour!</p>";
    // Lines join before parts are translated, so "Hel\nlo" is looked up as "Hello".
    QTest::newRow("part across lines") << QByteArray("tr(\"Hel\nlo\") you") << "Bonjour you";
    // The file is read as UTF-8.
    QTest::newRow("utf-8") << QByteArray("Gr\xc3\xbc\xc3\x9f") << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f");
    QTest::newRow("empty file") << QByteArray() << "";
}

void TestWizardPage::setLabelTextFromFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, shown);
    // The data tag in the name gives each row its own file in the shared directory.
    const QString path = writeFile(m_dir, QString("label-%1.html").arg(QTest::currentDataTag()), contents);
    QVERIFY(!path.isEmpty());
    CWizardPage page;
    QLabel* label = new QLabel("before", &page);
    // An empty previous keeps the "same as before" shortcut from applying.
    QVERIFY(page.setLabelText(label, "file", path, QString()));
    QCOMPARE(label->text(), shown);
}

void TestWizardPage::translateParts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no part") << "plain text" << "plain text";
    QTest::newRow("known") << "tr(\"Hello\")" << "Bonjour";
    // The translator returns null for "Other", so the part becomes its source text without the
    // tr(" wrapper.
    QTest::newRow("unknown stays") << "[tr(\"Other\")]" << "[Other]";
    QTest::newRow("two parts") << "tr(\"Hello\") and tr(\"Hello\")." << "Bonjour and Bonjour.";
    // Entities decode before the look-up; &amp; first, so &amp;lt; is <.
    QTest::newRow("entity") << "tr(\"a&lt;b\")" << "a inf b";
    QTest::newRow("double entity") << "tr(\"a&amp;lt;b\")" << "a inf b";
    // &quot;, &apos; and &gt; decode as well.
    QTest::newRow("other entities") << "tr(\"&quot;x&apos; &gt;\")" << "\"x' >";
    // The part swallows the character after the closing quote mark.
    QTest::newRow("swallows one char") << "tr(\"Hello\"]rest" << "Bonjourrest";
    // Without a closing quote mark the part runs to two characters before
    // the end and takes the rest.
    QTest::newRow("unterminated") << "x tr(\"Hello)." << "x Bonjour";
    // With nothing, or one character, after the opening quote, both rows come out empty.
    QTest::newRow("unterminated short") << "tr(\"" << "";
    QTest::newRow("unterminated one char") << "tr(\"a" << "";
    // A closing quote as the last character has nothing to swallow and still translates.
    QTest::newRow("quote at the end") << "tr(\"Hello\"" << "Bonjour";
    // Without the quote after tr( no part is recognised.
    QTest::newRow("no quote after tr(") << "tr(Hello)" << "tr(Hello)";
}

void TestWizardPage::translateParts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(CWizardPage::translateParts(text), expected);
}

void TestWizardPage::enabledFlagUpdatesTheWizard()
{
    ListWizard wizard;
    // The page's parent is the wizard, so the wizard deletes it at the end of the test.
    CWizardPageInterior* page = new CWizardPageInterior(&wizard);
    QCOMPARE(page->wizard(), &wizard);
    wizard.pages << page;
    // showPage sets the buttons from the page's flags: the interior default finish flag is false,
    // so Next is shown and Finish hidden.
    wizard.showPage(page);
    QVERIFY(!wizard.nextButton()->isHidden());
    QVERIFY(wizard.finishButton()->isHidden());
    // Changing a flag on the shown page updates the wizard at once. With finish enabled, Finish
    // takes Next's place.
    page->setEnabledFinish(true);
    QVERIFY(wizard.nextButton()->isHidden());
    QVERIFY(!wizard.finishButton()->isHidden());
    QVERIFY(wizard.finishButton()->isEnabled());
    page->setEnabledBack(false);
    QVERIFY(!wizard.backButton()->isEnabled());
    page->setEnabledHelp(true);
    QVERIFY(wizard.helpButton()->isEnabled());
    page->setEnabledCancel(false);
    QVERIFY(!wizard.cancelButton()->isEnabled());
    page->setEnabledNext(false);
    QVERIFY(!wizard.nextButton()->isEnabled());
}

void TestWizardPage::slotsReachTheWizard()
{
    ListWizard wizard;
    CWizardPageInterior* first = new CWizardPageInterior(&wizard);
    CWizardPageCompletion* last = new CWizardPageCompletion(&wizard);
    wizard.pages << first << last;
    wizard.showPage(first);
    // Each page slot asks the wizard to move, and the ListWizard order makes last the page after
    // first.
    first->pageNext();
    QCOMPARE(wizard.currentPage(), last);
    last->pageBack();
    QCOMPARE(wizard.currentPage(), first);
    wizard.showPage(last);
    // The wizard must be shown for the finish to be seen hiding it.
    wizard.show();
    last->pageFinish();
    QVERIFY(wizard.isFinished());
    QVERIFY(!wizard.isVisible());
}

void TestWizardPage::slotsWithoutWizardWarn()
{
    CWizardPage page;
    QSignalSpy next(&page, &CWizardPage::wizardNext);
    // Each slot must print its warning when no wizard is set; the message for pageNext differs
    // from the other two.
    QTest::ignoreMessage(QtWarningMsg, "ASSERT: \"d->wizard != 0\" in wizardpage.cpp");
    page.pageNext();
    QTest::ignoreMessage(QtWarningMsg, "ASSERT: \"d->wizard\" in wizardpage.cpp");
    page.pageBack();
    QTest::ignoreMessage(QtWarningMsg, "ASSERT: \"d->wizard\" in wizardpage.cpp");
    page.pageFinish();
    // Without a wizard, pageNext does not emit wizardNext.
    QCOMPARE(next.count(), 0);

    // A wizard deleted under a page is no wizard.
    auto* wizard = new ListWizard;
    page.setWizard(wizard);
    QCOMPARE(page.wizard(), wizard);
    // Deleting the wizard must clear the page's link to it.
    delete wizard;
    QVERIFY(!page.wizard());
}

void TestWizardPage::lineEditValues()
{
    CWizardPageInterior page;
    // A line edit inside a nested child is found too. The empty one is left out of the values.
    QWidget* box = new QWidget(&page);
    QLineEdit* user = new QLineEdit("alice", box);
    user->setObjectName("user");
    QLineEdit* empty = new QLineEdit(&page);
    empty->setObjectName("empty");
    QLineEdit* vpi = new QLineEdit("8", &page);
    vpi->setObjectName("vpi");
    // The caller owns the returned object, which has no parent; unique_ptr deletes it.
    std::unique_ptr<CPropertyObject> values(page.lineEditValues());
    QVERIFY(values);
    QCOMPARE(values->dataFields().keys(), QStringList({"user", "vpi"}));
    QCOMPARE(values->dataField("user").toString(), QString("alice"));
    QCOMPARE(values->dataField("vpi").toString(), QString("8"));
    QVERIFY(!values->parent());
}

// Each child below falls under a different adjustLayout rule: plain labels and push buttons get
// their size hint as minimum, the others are checked after the call.
void TestWizardPage::adjustLayoutMinimumSizes()
{
    CWizardPage page;
    QLabel* text = new QLabel("A text label", &page);
    text->setObjectName("info");
    QLabel* nav = new QLabel("Step", &page);
    nav->setObjectName("navTextLabel");
    QLabel* withPixmap = new QLabel(&page);
    withPixmap->setObjectName("picture");
    withPixmap->setPixmap(QPixmap(30, 30));
    QLabel* titled = new QLabel("A title", &page);
    titled->setObjectName("myTitle");
    QLabel* background = new QLabel(&page);
    background->setObjectName("BackgroundLabel");
    CImageButton* button = new CImageButton(&page, "imageButton", 1);
    button->setText("Two\nlines of text");
    CProgressBar* bar = new CProgressBar(&page, "bar");
    QPushButton* push = new QPushButton("Push me", &page);
    push->setObjectName("push");

    page.adjustLayout();

    QCOMPARE(text->minimumSize(), text->sizeHint());
    QCOMPARE(text->size(), text->sizeHint());
    // Labels named navTextLabel are not given a minimum, and neither are labels holding a pixmap.
    QCOMPARE(nav->minimumSize(), QSize(0, 0));
    QCOMPARE(withPixmap->minimumSize(), QSize(0, 0));
    // A label with "Title" in its name is fitted like a plain text label.
    QCOMPARE(titled->minimumSize(), titled->sizeHint());
    QCOMPARE(background->minimumSize(), QSize(0, 0));
    // An image button's minimum comes from textSize, not from its size hint.
    QCOMPARE(button->minimumSize(), button->textSize());
    QCOMPARE(bar->minimumSize(), QSize(0, 0));
    QCOMPARE(push->minimumSize(), push->sizeHint());
    // The page keeps its size.
    QCOMPARE(page.minimumSize(), QSize(500, 330));
}

void TestWizardPage::interiorColors()
{
    // setColors takes the window and button colour first and the base colour second. The header
    // parts take the second colour.
    CWizardPageInterior page;
    QLineEdit* edit = new QLineEdit(&page);
    page.setColors(QColor(10, 20, 30), QColor(200, 210, 220));
    QCOMPARE(page.palette().color(QPalette::Window), QColor(10, 20, 30));
    QCOMPARE(edit->palette().color(QPalette::Base), QColor(200, 210, 220));
    QCOMPARE(edit->palette().color(QPalette::Button), QColor(10, 20, 30));
    for (const char* name : {"headerFrame", "titleFrame", "subTitleFrame", "labelTitle", "labelSubTitle"}) {
        QWidget* w = page.findChild<QWidget*>(name);
        QVERIFY2(w, name);
        QCOMPARE(w->palette().color(QPalette::Window), QColor(200, 210, 220));
        // autoFillBackground is needed for the Window colour to be painted on these children.
        QVERIFY(w->autoFillBackground());
    }
}

void TestWizardPage::setContentPlacesTheWidget()
{
    CWizardPageInterior page;
    page.show();
    // The content starts without a parent; setContent reparents it and places it below the
    // 60-pixel header, at (0, 60).
    QWidget* content = new QWidget;
    content->resize(100, 50);
    page.setContent(content);
    QCOMPARE(content->parentWidget(), &page);
    QCOMPARE(content->pos(), QPoint(0, 60));
    // A widget reparented into a shown parent stays hidden until shown, as Qt does for any
    // reparented widget.
    QVERIFY(!content->isVisible());
    page.setContent(nullptr);
}

void TestWizardPage::resizeKeepsTheSize()
{
    CWizardPageInterior page;
    // Showing the page makes Qt deliver the resize event at once, so the header width can be read
    // right after resizing.
    page.show();
    // QWidget::resize is called directly because the page's own resize is expected to leave the
    // size unchanged.
    page.QWidget::resize(640, 400);
    QCOMPARE(page.headerFrame()->width(), 640);
    // The page's resize keeps 640x400 and the header width too.
    page.resize(800, 600);
    QCOMPARE(page.size(), QSize(640, 400));
    QCOMPARE(page.headerFrame()->width(), 640);

    // A welcome page with a header (made by a subclass) fits it less 10.
    HeaderWelcome welcome;
    welcome.show();
    welcome.QWidget::resize(600, 400);
    // The welcome header is 10 less than the page: 600 − 10 = 590.
    QCOMPARE(welcome.headerFrame()->width(), 590);
}

// Builds the application object and runs the private slots of TestWizardPage.
QTEST_MAIN(TestWizardPage)
#include "tst_wizardpage.moc"
