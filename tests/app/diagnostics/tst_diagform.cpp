// The main window's form: the widgets the page controllers reach by name,
// the five pages in order with their captions, the fixed texts and the
// fixed size.

#include "app/diagnostics/cdiagnosticsdialog.h"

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

class TestDiagForm : public QObject
{
    Q_OBJECT

private slots:
    void objectNames_data();
    void objectNames();
    void membersAreTheNamedWidgets();
    void pagesInOrder();
    void texts_data();
    void texts();
    void fixedSize();
    void plots();
    void lists();
    void ownName();
};

void TestDiagForm::objectNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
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
    for (const auto& e : table)
        QTest::newRow(e.name) << QString::fromLatin1(e.name) << QString::fromLatin1(e.cls);
}

void TestDiagForm::objectNames()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    CDiagnosticsDialog form;
    const QList<QWidget*> found = form.findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    QVERIFY2(found.first()->inherits(className.toLatin1().constData()),
             qPrintable(name + " is a " + QString::fromLatin1(found.first()->metaObject()->className())));
}

void TestDiagForm::membersAreTheNamedWidgets()
{
    CDiagnosticsDialog form;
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
        QVERIFY(m.first);
        QCOMPARE(m.first->objectName(), QString::fromLatin1(m.second));
    }
    // The layouts carry their names too.
    for (const char* layout : {"CDiagnosticsDialogLayout", "GeneralTabLayout", "layout76", "DSLTabLayout",
                               "layout32", "layout31", "USBTabLayout", "layout48", "layout49", "AdvancedTabLayout",
                               "layoutProperties", "layout23", "VersionTabLayout", "layout24"}) {
        QVERIFY2(form.findChild<QLayout*>(QLatin1String(layout)), layout);
    }
}

void TestDiagForm::pagesInOrder()
{
    CDiagnosticsDialog form;
    QTabWidget* tabs = form.tabWidget;
    QCOMPARE(tabs->count(), 5);
    const QStringList pages = {"GeneralTab", "DSLTab", "USBTab", "AdvancedTab", "VersionTab"};
    const QStringList captions = {"General", "ADSL", "USB", "Advanced", "Version"};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), pages[i]);
        QCOMPARE(tabs->tabText(i), captions[i]);
    }
}

void TestDiagForm::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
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
    };
    for (const auto& e : table)
        QTest::newRow(e.name) << QString::fromLatin1(e.name) << QString::fromLatin1(e.text);
}

void TestDiagForm::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    CDiagnosticsDialog form;
    QWidget* w = form.findChild<QWidget*>(name);
    QVERIFY(w);
    if (auto* label = qobject_cast<QLabel*>(w))
        QCOMPARE(label->text(), text);
    else if (auto* box = qobject_cast<QGroupBox*>(w))
        QCOMPARE(box->title(), text);
    else if (auto* button = qobject_cast<QPushButton*>(w))
        QCOMPARE(button->text(), text);
    else
        QFAIL("no text widget");
}

void TestDiagForm::fixedSize()
{
    CDiagnosticsDialog form;
    QCOMPARE(form.minimumSize(), QSize(430, 500));
    QCOMPARE(form.maximumSize(), QSize(430, 500));
    QCOMPARE(form.size(), QSize(430, 500));
    QCOMPARE(form.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(form.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(form.windowTitle(), QStringLiteral("Diagnostics"));
    QCOMPARE(form.buttonRefresh->shortcut(), QKeySequence(QStringLiteral("Alt+F")));
    QCOMPARE(form.buttonSave->shortcut(), QKeySequence(QStringLiteral("Alt+S")));
}

void TestDiagForm::plots()
{
    CDiagnosticsDialog form;
    for (QwtPlot* plot : {form.TrafficHistoryDownStream, form.TrafficHistoryUpstream}) {
        QCOMPARE(plot->size(), QSize(368, 100));
        QVERIFY(!plot->autoReplot());
        QVERIFY(!plot->axisEnabled(QwtPlot::xBottom));
        QVERIFY(!plot->axisEnabled(QwtPlot::yLeft));
        QCOMPARE(plot->canvasBackground().color(), QColor(Qt::black));
        QCOMPARE(plot->palette().color(QPalette::WindowText), QColor(85, 255, 0));
        QCOMPARE(plot->itemList(QwtPlotItem::Rtti_PlotGrid).size(), 1);
        QVERIFY(!plot->legend());
    }
}

void TestDiagForm::lists()
{
    CDiagnosticsDialog form;
    QCOMPARE(form.propertyList->columnCount(), 2);
    QCOMPARE(form.propertyList->headerItem()->text(0), QStringLiteral("Property"));
    QCOMPARE(form.propertyList->headerItem()->text(1), QStringLiteral("Value"));
    QVERIFY(!form.propertyList->isSortingEnabled());
    QVERIFY(form.propertyList->rootIsDecorated());
    QCOMPARE(form.propertyList->maximumWidth(), 390);
    QCOMPARE(form.versionList->headerItem()->text(0), QStringLiteral("File"));
    QCOMPARE(form.versionList->headerItem()->text(1), QStringLiteral("Version"));
    QVERIFY(form.dataDump->isReadOnly());
    QCOMPARE(form.dataDump->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(form.dataDump->font().family(), QFont(QStringLiteral("Courier New")).family());
}

void TestDiagForm::ownName()
{
    CDiagnosticsDialog unnamed;
    QCOMPARE(unnamed.objectName(), QStringLiteral("CDiagnosticsDialog"));
    CDiagnosticsDialog named(nullptr, "mainForm");
    QCOMPARE(named.objectName(), QStringLiteral("mainForm"));
}

QTEST_MAIN(TestDiagForm)
#include "tst_diagform.moc"
