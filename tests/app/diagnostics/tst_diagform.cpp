// The main window's form: the widgets the page controllers reach by name,
// the five pages in order with their captions, the fixed texts and the
// fixed size.

#include "app/diagnostics/cdiagnosticsdialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <qwt_plot.h>
#include <qwt_plot_grid.h>

// Qt Test suite that builds a fresh CDiagnosticsDialog in each test slot and checks the form it
// sets up: child names and classes, the public member pointers, the five tab pages, label texts
// and formats, grid placements, the fixed window size, the two QwtPlot setups, the tree and text
// widgets, and the dialog's own object name. Data-driven checks come in pairs: a *_data slot fills
// rows from a local table, and QTest then runs the slot of the same name once per row, where
// QFETCH reads that row. No state is shared between slots, since every dialog lives on that slot's
// stack.
class TestDiagForm : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs each *_data slot just before the slot of the same base name, and that slot runs
    // once per row the _data slot adds.
    void objectNames_data();
    void objectNames();
    void membersAreTheNamedWidgets();
    void pagesInOrder();
    void texts_data();
    void texts();
    void labelFormats_data();
    void labelFormats();
    void gridPositions_data();
    void gridPositions();
    void fixedSize();
    void plots();
    void lists();
    void ownName();
};

void TestDiagForm::objectNames_data()
{
    // Column names and types must match the QFETCH calls in objectNames exactly, or QFETCH fails
    // when the test runs.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    // Each row is named after its widget, so a failure report points straight at the widget
    // concerned.
    const struct
    {
        const char* name;
        const char* cls;
    } table[] = {
        {"tabWidget", "QTabWidget"},
        {"corVaneLabel", "QLabel"},
        {"GeneralTab", "QWidget"},
        {"textLabel5", "QLabel"},
        {"pixmapStatusLabel_USB", "QLabel"},
        {"textLabelStatus", "QLabel"},
        {"pixmapStatusLabel_DSL", "QLabel"},
        {"groupDownstream", "QGroupBox"},
        {"TrafficHistoryDownStream", "QwtPlot"},
        {"groupUpstream", "QGroupBox"},
        {"TrafficHistoryUpstream", "QwtPlot"},
        {"DSLTab", "QWidget"},
        {"buttonGroupADSL", "QGroupBox"},
        {"textLabelDSLMode", "QLabel"},
        {"textLabelDSLModeDescr", "QLabel"},
        {"buttonGroupADSL_2", "QGroupBox"},
        {"textLabelLineRateTx", "QLabel"},
        {"textLabelLineRateRx", "QLabel"},
        {"textLabelDSLLineRateTx", "QLabel"},
        {"textLabelDSLLineRateRx", "QLabel"},
        {"buttonGroup4", "QGroupBox"},
        {"textLabel1_3", "QLabel"},
        {"textLabelTotalBytesSent", "QLabel"},
        {"textLabel1", "QLabel"},
        {"textLabelTotalBytesReceived", "QLabel"},
        {"USBTab", "QWidget"},
        {"groupUsbStatus", "QGroupBox"},
        {"textLabelUsbWarning", "QLabel"},
        {"textLabelUSBError", "QLabel"},
        {"buttonGroupUSB", "QGroupBox"},
        {"usbModeLabel", "QLabel"},
        {"usbModeInfo", "QLabel"},
        {"usbModeIcon", "QLabel"},
        {"usbModeDescription", "QLabel"},
        {"usbDataMode", "QLabel"},
        {"usbDataModeInfo", "QLabel"},
        {"usbDataModeIcon", "QLabel"},
        {"usbDataModeDescription", "QLabel"},
        {"AdvancedTab", "QWidget"},
        {"propertyList", "QTreeWidget"},
        {"dataDump", "QPlainTextEdit"},
        {"buttonRefresh", "QPushButton"},
        {"buttonSave", "QPushButton"},
        {"VersionTab", "QWidget"},
        {"versionList", "QTreeWidget"},
    };
    // Table entries are plain ASCII, so fromLatin1 converts them without loss.
    for (const auto& e : table)
        QTest::newRow(e.name) << QString::fromLatin1(e.name) << QString::fromLatin1(e.cls);
}

void TestDiagForm::objectNames()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    CDiagnosticsDialog form;
    // findChildren searches recursively, so widgets nested inside tab pages and group boxes are
    // found. Requiring exactly one match catches duplicate names, which would make the findChild
    // lookups in the other tests pick an arbitrary widget.
    const QList<QWidget*> found = form.findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    // inherits() accepts the named class or any subclass, so a QWidget row passes for any widget
    // type. On failure, the message gives the widget's actual class.
    QVERIFY2(found.first()->inherits(className.toLatin1().constData()),
             qPrintable(name + " is a " + QString::fromLatin1(found.first()->metaObject()->className())));
}

void TestDiagForm::membersAreTheNamedWidgets()
{
    CDiagnosticsDialog form;
    // These pointers are read straight from the dialog's public members, one or more per page, and
    // are not looked up by name.
    const QList<QPair<QWidget*, const char*>> members = {
        {form.tabWidget, "tabWidget"},
        {form.textLabelStatus, "textLabelStatus"},
        {form.TrafficHistoryDownStream, "TrafficHistoryDownStream"},
        {form.TrafficHistoryUpstream, "TrafficHistoryUpstream"},
        {form.textLabelDSLLineRateTx, "textLabelDSLLineRateTx"},
        {form.textLabelTotalBytesReceived, "textLabelTotalBytesReceived"},
        {form.textLabelUSBError, "textLabelUSBError"},
        {form.usbDataModeDescription, "usbDataModeDescription"},
        {form.propertyList, "propertyList"},
        {form.dataDump, "dataDump"},
        {form.buttonSave, "buttonSave"},
        {form.versionList, "versionList"},
    };
    for (const auto& m : members) {
        // A null member fails here, before objectName() would dereference it.
        QVERIFY(m.first);
        QCOMPARE(m.first->objectName(), QString::fromLatin1(m.second));
    }
    // The layouts carry their names too.
    for (const char* layout : {"CDiagnosticsDialogLayout", "GeneralTabLayout", "layout76", "DSLTabLayout",
                               "layout32", "layout31", "USBTabLayout", "layout48", "layout49", "AdvancedTabLayout",
                               "layoutProperties", "layout23", "VersionTabLayout", "layout24"}) {
        // Layouts are found like widgets, as QObject descendants of the dialog, so a layout with
        // no name or a different name fails this check.
        QVERIFY2(form.findChild<QLayout*>(QLatin1String(layout)), layout);
    }
}

void TestDiagForm::pagesInOrder()
{
    CDiagnosticsDialog form;
    QTabWidget* tabs = form.tabWidget;
    // Exactly five pages; the loop below indexes 0 to 4 and relies on this count.
    QCOMPARE(tabs->count(), 5);
    const QStringList pages = {"GeneralTab", "DSLTab", "USBTab", "AdvancedTab", "VersionTab"};
    const QStringList captions = {"General", "ADSL", "USB", "Advanced", "Version"};
    // Page object names and captions differ. For example, at i = 1 the widget must be DSLTab while
    // its tab caption is "ADSL".
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), pages[i]);
        QCOMPARE(tabs->tabText(i), captions[i]);
    }
}

void TestDiagForm::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // An empty text means the widget must have no text after construction. Texts are compared
    // literally, so the & mnemonic marker in "Re&fresh" is part of the expected value.
    const struct
    {
        const char* name;
        const char* text;
    } table[] = {
        {"textLabelStatus", "Device not detected"},
        {"textLabel5", "Connection status"},
        {"groupDownstream", "Downstream"},
        {"groupUpstream", "Upstream"},
        {"buttonGroupADSL", "ADSL Mode"},
        {"textLabelDSLMode", "Mode"},
        {"textLabelDSLModeDescr", ""},
        {"buttonGroupADSL_2", "Line rate"},
        {"textLabelLineRateTx", "Upstream"},
        {"textLabelLineRateRx", "Downstream"},
        {"textLabelDSLLineRateTx", "Kb/s"},
        {"textLabelDSLLineRateRx", "Kb/s"},
        {"buttonGroup4", "Session traffic counters"},
        {"textLabel1_3", "Transmitted"},
        {"textLabelTotalBytesSent", "KByte(s)"},
        {"textLabel1", "Received:"},
        {"textLabelTotalBytesReceived", "KByte(s)"},
        {"groupUsbStatus", "USB status"},
        {"textLabelUSBError", ""},
        {"buttonGroupUSB", "USB information"},
        {"usbModeLabel", "USB mode"},
        {"usbModeInfo", ""},
        {"usbDataMode", "USB data mode"},
        {"buttonRefresh", "Re&fresh"},
        {"buttonSave", "&Save"},
        {"corVaneLabel", ""},
        {"pixmapStatusLabel_USB", ""},
        {"pixmapStatusLabel_DSL", ""},
        {"textLabelUsbWarning", ""},
        {"usbDataModeInfo", ""},
        {"usbModeDescription", ""},
        {"usbModeIcon", ""},
        {"usbDataModeDescription", ""},
        {"usbDataModeIcon", ""},
    };
    for (const auto& e : table)
        QTest::newRow(e.name) << QString::fromLatin1(e.name) << QString::fromLatin1(e.text);
}

void TestDiagForm::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    CDiagnosticsDialog form;
    // findChild returns the first match anywhere in the tree; objectNames separately ensures each
    // name occurs only once.
    QWidget* w = form.findChild<QWidget*>(name);
    QVERIFY(w);
    // The cast order picks which property is compared: label text, group box title, or button
    // text. Any other widget type fails the row.
    if (auto* label = qobject_cast<QLabel*>(w))
        QCOMPARE(label->text(), text);
    else if (auto* box = qobject_cast<QGroupBox*>(w))
        QCOMPARE(box->title(), text);
    else if (auto* button = qobject_cast<QPushButton*>(w))
        QCOMPARE(button->text(), text);
    else
        QFAIL("no text widget");
}

void TestDiagForm::labelFormats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");
    // Alignment is stored as an int so that it compares directly with int(label->alignment())
    // below.
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<bool>("sunken");
    QTest::addColumn<bool>("bold");
    // line, value, top and centre are the four alignment presets the rows choose from; value
    // fields align right.
    const int line = Qt::AlignLeft | Qt::AlignVCenter;
    const int value = Qt::AlignRight | Qt::AlignVCenter;
    const int top = Qt::AlignLeft | Qt::AlignTop;
    const int centre = Qt::AlignCenter;
    // u marks a dimension whose maximum is 32767 instead of a fixed value. For example, textLabel5
    // {0, 20, u, 20} fixes the height at 20 while the width may range from 0 to 32767.
    const int u = 32767;
    const struct
    {
        const char* name;
        int minW, minH, maxW, maxH;
        int alignment;
        bool wrap, sunken, bold;
    } table[] = {
        {"textLabel5", 0, 20, u, 20, line, true, false, false},
        {"pixmapStatusLabel_USB", 80, 80, 80, 80, centre, false, false, false},
        {"textLabelStatus", 150, 60, u, u, centre, true, false, true},
        {"pixmapStatusLabel_DSL", 80, 80, 80, 80, centre, false, false, false},
        {"textLabelDSLMode", 160, 20, u, 20, line, true, false, false},
        {"textLabelDSLModeDescr", 160, 80, u, 80, top, true, false, false},
        {"textLabelLineRateTx", 0, 16, u, 16, line, true, false, false},
        {"textLabelLineRateRx", 0, 16, u, 16, line, true, false, false},
        {"textLabelDSLLineRateTx", 0, 16, u, 16, value, false, true, false},
        {"textLabelDSLLineRateRx", 0, 16, u, 16, value, false, true, false},
        {"textLabel1_3", 150, 20, u, 20, line, true, false, false},
        {"textLabelTotalBytesSent", 150, 20, u, 20, value, false, true, false},
        {"textLabel1", 150, 20, u, 20, line, true, false, false},
        {"textLabelTotalBytesReceived", 150, 20, u, 20, value, false, true, false},
        {"textLabelUsbWarning", 32, 32, 32, 32, line, false, false, false},
        {"textLabelUSBError", 200, 80, u, 80, line, true, false, true},
        {"usbModeLabel", 150, 20, u, 20, line, true, false, false},
        {"usbModeInfo", 150, 20, u, 20, line, false, true, false},
        {"usbModeIcon", 32, 32, 32, 32, line, false, false, false},
        {"usbModeDescription", 160, 80, u, 80, top, true, false, false},
        {"usbDataMode", 150, 20, u, 20, line, true, false, false},
        {"usbDataModeInfo", 150, 20, u, 20, line, false, true, false},
        {"usbDataModeIcon", 32, 32, 32, 32, line, false, false, false},
        {"usbDataModeDescription", 160, 80, u, 80, top, true, false, false},
        {"corVaneLabel", 160, 40, 160, 40, line, false, false, false},
    };
    // The minimum and maximum widths and heights are packed into two QSize values, which match the
    // QSize columns.
    for (const auto& e : table)
        QTest::newRow(e.name) << QString::fromLatin1(e.name) << QSize(e.minW, e.minH) << QSize(e.maxW, e.maxH)
                              << e.alignment << e.wrap << e.sunken << e.bold;
}

// Sizes, alignment, word wrap, sunken value fields and bold texts of the labels.
void TestDiagForm::labelFormats()
{
    QFETCH(QString, name);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);
    QFETCH(int, alignment);
    QFETCH(bool, wrap);
    QFETCH(bool, sunken);
    QFETCH(bool, bold);
    CDiagnosticsDialog form;
    const auto* label = form.findChild<QLabel*>(name);
    QVERIFY(label);
    QCOMPARE(label->minimumSize(), minimum);
    QCOMPARE(label->maximumSize(), maximum);
    // alignment() returns a flags type, so it is cast to int to compare with the table value.
    QCOMPARE(int(label->alignment()), alignment);
    QCOMPARE(label->wordWrap(), wrap);
    // Sunken means a Panel shape together with a Sunken shadow. A row marked sunken fails if
    // either one is missing.
    QCOMPARE(label->frameShape() == QFrame::Panel && label->frameShadow() == QFrame::Sunken, sunken);
    // Labels that are not sunken must have no frame at all, so a Box or any other frame shape also
    // fails.
    if (!sunken)
        QCOMPARE(label->frameShape(), QFrame::NoFrame);
    QCOMPARE(label->font().bold(), bold);
    // Only the status label has a checked point size; for the other labels only the bold flag is
    // compared.
    if (name == QLatin1String("textLabelStatus"))
        QCOMPARE(label->font().pointSize(), 12);
}

void TestDiagForm::gridPositions_data()
{
    // grid names the QGridLayout to search, so a widget is checked only against the grid it is
    // expected to sit in.
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("columnSpan");
    const struct
    {
        const char* grid;
        const char* name;
        int row, column, span;
    } table[] = {
        {"CDiagnosticsDialogLayout", "tabWidget", 0, 0, 1},
        {"CDiagnosticsDialogLayout", "layout24", 1, 0, 1},
        {"GeneralTabLayout", "textLabel5", 0, 0, 1},
        {"GeneralTabLayout", "layout76", 1, 0, 1},
        {"GeneralTabLayout", "groupDownstream", 2, 0, 1},
        {"GeneralTabLayout", "groupUpstream", 3, 0, 1},
        {"DSLTabLayout", "buttonGroupADSL", 0, 0, 1},
        {"DSLTabLayout", "layout32", 1, 0, 1},
        {"buttonGroupADSLLayout", "textLabelDSLMode", 0, 0, 1},
        {"buttonGroupADSLLayout", "textLabelDSLModeDescr", 1, 0, 1},
        {"USBTabLayout", "groupUsbStatus", 0, 0, 1},
        {"USBTabLayout", "buttonGroupUSB", 1, 0, 1},
        {"groupUsbStatusLayout", "textLabelUsbWarning", 0, 0, 1},
        {"groupUsbStatusLayout", "textLabelUSBError", 0, 2, 1},
        {"buttonGroupUSBLayout", "layout48", 0, 0, 2},
        {"buttonGroupUSBLayout", "usbModeIcon", 1, 0, 1},
        {"buttonGroupUSBLayout", "usbModeDescription", 1, 1, 1},
        {"buttonGroupUSBLayout", "layout49", 2, 0, 2},
        {"buttonGroupUSBLayout", "usbDataModeIcon", 3, 0, 1},
        {"buttonGroupUSBLayout", "usbDataModeDescription", 3, 1, 1},
        {"AdvancedTabLayout", "layoutProperties", 0, 0, 1},
        {"AdvancedTabLayout", "layout23", 1, 0, 1},
    };
    // Row names such as "layout48 in buttonGroupUSBLayout" combine the item and the grid it is
    // checked in.
    for (const auto& e : table)
        QTest::addRow("%s in %s", e.name, e.grid) << QString::fromLatin1(e.grid) << QString::fromLatin1(e.name)
                                                  << e.row << e.column << e.span;
}

// Where the widgets and nested layouts sit in the pages' grids.
void TestDiagForm::gridPositions()
{
    QFETCH(QString, grid);
    QFETCH(QString, name);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, columnSpan);
    CDiagnosticsDialog form;
    // findChild<QGridLayout*> matches only grid layouts, so a box layout with the same name gives
    // null and fails the next check.
    auto* layout = form.findChild<QGridLayout*>(grid);
    QVERIFY(layout);
    // Walks the grid's own items only; items inside nested layouts are not visited.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // An item holds a widget, a nested layout or a spacer. Spacers give a null object and are
        // skipped by the next check.
        const QObject* object = item->widget() ? static_cast<QObject*>(item->widget())
                                               : static_cast<QObject*>(item->layout());
        if (!object || object->objectName() != name)
            continue;
        int r = -1, c = -1, rs = 0, cs = 0;
        // The -1 and 0 starting values are replaced here. For layout48, the expected values are r
        // = 0, c = 0 and cs = 2, because it spans both columns.
        layout->getItemPosition(i, &r, &c, &rs, &cs);
        QCOMPARE(r, row);
        QCOMPARE(c, column);
        QCOMPARE(cs, columnSpan);
        // Every listed item must span exactly one row; only the column span varies between rows.
        QCOMPARE(rs, 1);
        // Stops at the first item with that name; reaching the end of the loop means no item had
        // the name.
        return;
    }
    QFAIL("not in that grid");
}

void TestDiagForm::fixedSize()
{
    CDiagnosticsDialog form;
    // Fixed at 430 by 500, or at what the layout asks for with the font in
    // use where that is larger.
    const QSize wanted = form.layout()->totalSizeHint().expandedTo(QSize(430, 500));
    // Minimum, maximum and current size must all equal the same value, which pins the window. For
    // example, a layout hint of 410x520 gives 430x520.
    QCOMPARE(form.minimumSize(), wanted);
    QCOMPARE(form.maximumSize(), wanted);
    QCOMPARE(form.size(), wanted);
    // Guards the lower bounds directly, independent of what the layout asks for.
    QVERIFY(form.width() >= 430 && form.height() >= 500);
    QCOMPARE(form.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(form.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(form.windowTitle(), QStringLiteral("Diagnostics"));
    // The shortcut comes from the & mnemonic in the button text: "Re&fresh" gives Alt+F and
    // "&Save" gives Alt+S.
    QCOMPARE(form.buttonRefresh->shortcut(), QKeySequence(QStringLiteral("Alt+F")));
    QCOMPARE(form.buttonSave->shortcut(), QKeySequence(QStringLiteral("Alt+S")));
}

void TestDiagForm::plots()
{
    CDiagnosticsDialog form;
    // Both traffic plots must be configured identically.
    for (QwtPlot* plot : {form.TrafficHistoryDownStream, form.TrafficHistoryUpstream}) {
        QCOMPARE(plot->size(), QSize(368, 100));
        // With autoReplot off, changes to plot data show only after an explicit replot().
        QVERIFY(!plot->autoReplot());
        QVERIFY(!plot->axisEnabled(QwtPlot::xBottom));
        QVERIFY(!plot->axisEnabled(QwtPlot::yLeft));
        // The canvas background is black and the palette's WindowText is set to the green (85,
        // 255, 0).
        QCOMPARE(plot->canvasBackground().color(), QColor(Qt::black));
        QCOMPARE(plot->palette().color(QPalette::WindowText), QColor(85, 255, 0));
        // itemList filtered by RTTI must find exactly one QwtPlotGrid attached to each plot.
        QCOMPARE(plot->itemList(QwtPlotItem::Rtti_PlotGrid).size(), 1);
        QVERIFY(!plot->legend());
    }
}

void TestDiagForm::lists()
{
    CDiagnosticsDialog form;
    // The property list has two columns, Property and Value, is unsorted, keeps its root
    // decoration and is at most 390 wide.
    QCOMPARE(form.propertyList->columnCount(), 2);
    QCOMPARE(form.propertyList->headerItem()->text(0), QStringLiteral("Property"));
    QCOMPARE(form.propertyList->headerItem()->text(1), QStringLiteral("Value"));
    QVERIFY(!form.propertyList->isSortingEnabled());
    QVERIFY(form.propertyList->rootIsDecorated());
    QCOMPARE(form.propertyList->maximumWidth(), 390);
    QCOMPARE(form.versionList->headerItem()->text(0), QStringLiteral("File"));
    QCOMPARE(form.versionList->headerItem()->text(1), QStringLiteral("Version"));
    // The data dump is read-only and unwrapped, so long lines scroll horizontally.
    QVERIFY(form.dataDump->isReadOnly());
    QCOMPARE(form.dataDump->lineWrapMode(), QPlainTextEdit::NoWrap);
    // Compared against the family a QFont built from that name reports, not against the literal
    // string.
    QCOMPARE(form.dataDump->font().family(), QFont(QStringLiteral("Courier New")).family());
}

void TestDiagForm::ownName()
{
    // With no name given, the dialog uses its class name as its object name.
    CDiagnosticsDialog unnamed;
    QCOMPARE(unnamed.objectName(), QStringLiteral("CDiagnosticsDialog"));
    // The second constructor argument sets the object name; the parent here is null.
    CDiagnosticsDialog named(nullptr, "mainForm");
    QCOMPARE(named.objectName(), QStringLiteral("mainForm"));
}

// QTEST_MAIN creates the application object and runs every private slot as a test. The moc include
// is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestDiagForm)
#include "tst_diagform.moc"
