// The General, ADSL and USB pages: status pictures and texts, the traffic
// history plots and their scales, the ADSL texts and counters, the USB texts
// and pictures, and the ADSL mode names by board type.

#include "diagtestsupport.h"

#include "app/diagnostics/cdiagnosticsdlgimpl.h"
#include "sources/qt/lib/framework/cresourcefactory.h"
#include "sources/qt/lib/widgets/comwidgets/capplication.h"

#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QtTest>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_div.h>

#include <memory>

namespace {

// Gives the label's picture as an ARGB32 image, or a null image when the label has no pixmap.
// Converting both this and builtin() to the same format lets QCOMPARE compare the pixels, whatever
// format each pixmap was stored in.
QImage pictureOf(const QLabel* label)
{
    // The pixmap is fetched by value, so a label without a picture yields a null pixmap rather
    // than a null pointer to check.
    const QPixmap pm = label->pixmap(Qt::ReturnByValue);
    return pm.isNull() ? QImage() : pm.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Gives the reference picture that a status label is expected to show, taken from
// CResourceFactory. An empty name gives a null image, which equals pictureOf() of a label without
// a pixmap, so table rows with "" expect no picture at all.
QImage builtin(const QString& name)
{
    if (name.isEmpty())
        return QImage();
    return CResourceFactory::pixmap(name, false).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Gives the y value of every sample of the curve, in sample order. dataSize() is unsigned while
// sample() takes an int, hence the cast.
QVector<double> ys(const QwtPlotCurve* curve)
{
    QVector<double> v;
    for (size_t i = 0; i < curve->dataSize(); ++i)
        v.append(curve->sample(int(i)).y());
    return v;
}

// The y axis range as the next replot draws it.
double yMax(QwtPlot* plot)
{
    // Without this call axisScaleDiv() could still give the range of the last replot instead of
    // the one just set by setScales() or reset().
    plot->updateAxes();
    return plot->axisScaleDiv(QwtPlot::yLeft).upperBound();
}

// Lets the event loop run once: the plots are drawn and the USB page's tab
// icon is set from there, with the latest data.
void shown()
{
    QCoreApplication::processEvents();
}

// A reply packet with sender id 0.
REQUEST_PACKET reply(quint8 reqtype, quint8 reqid, const QByteArray& body)
{
    REQUEST_PACKET p(diag::CONTROL_REPLY, reqtype, reqid, 0);
    p.setBody(body);
    return p;
}

} // namespace

// Each test function gets a new main window, built on a new configuration in init(), so no page
// state carries over between functions or data rows.
class TestDiagStatusPages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // General page
    void generalAfterInit();
    void generalStatus_data();
    void generalStatus();
    void generalSampleWindow();
    void generalHistoryWraps();
    void generalScales_data();
    void generalScales();
    void generalReset();
    void generalDrawsAbsurdValues_data();
    void generalDrawsAbsurdValues();
    void generalConfiguredPictures();

    // ADSL page
    void adslReset();
    void adslCounters_data();
    void adslCounters();
    void adslLineRates_data();
    void adslLineRates();
    void adslMode_data();
    void adslMode();

    // USB page
    void usbReset();
    void usbState_data();
    void usbState();
    void usbDataMode_data();
    void usbDataMode();
    void usbVersion_data();
    void usbVersion();

private:
    void setBoardType(int board);

    // The directory holding the configuration that diagtest::loadConfig writes for the window.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CDiagnosticsDlgImpl> m_window;
};

// The configuration is loaded before the window is constructed. On each page the images are loaded
// before init() runs. Every test therefore starts from the state that generalAfterInit checks.
void TestDiagStatusPages::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(diagtest::loadConfig(*m_dir, QString()));
    m_window.reset(new CDiagnosticsDlgImpl);
    m_window->generalTab().loadImages();
    m_window->kdslTab().loadImages();
    m_window->usbTab().loadImages();
    m_window->generalTab().init();
    m_window->kdslTab().init();
    m_window->usbTab().init();
}

void TestDiagStatusPages::cleanup()
{
    // The window is destroyed first, while its configuration directory still exists.
    m_window.reset();
    m_dir.reset();
}

void TestDiagStatusPages::setBoardType(int board)
{
    // The body is 68 bytes, and the board type goes big-endian into its last four bytes. For board
    // 4, bytes 64..67 become 00 00 00 04. The QCOMPARE records a failure if handleData did not
    // take the value, and each mode row then reports it.
    QByteArray body(68, '\0');
    diag::putU32BE(reinterpret_cast<uchar*>(body.data()) + 64, quint32(board));
    REQUEST_PACKET p = reply(diag::REQTYPE_HARDWARE, diag::REQID_HARDWARE_BOARD, body);
    m_window->handleData(&p);
    QCOMPARE(m_window->boardType(), board);
}

// ---------------------------------------------------------------- General page

void TestDiagStatusPages::generalAfterInit()
{
    // Checks the state left by init(): the status texts and pictures, both traffic curves and
    // their plots.
    CGeneralTab& page = m_window->generalTab();
    shown();
    QCOMPARE(m_window->textLabelStatus->text(), QStringLiteral("Searching ..."));
    QCOMPARE(pictureOf(m_window->pixmapStatusLabel_USB), builtin("usb_notconnected.png"));
    QCOMPARE(pictureOf(m_window->pixmapStatusLabel_DSL), builtin("dsl_notconnected.png"));
    QCOMPARE(page.sampleIndex(), 0);
    for (QwtPlotCurve* curve : {page.downstreamCurve(), page.upstreamCurve()}) {
        QVERIFY(curve);
        // Each curve starts with HistorySize points, all at y 0, spaced 4 apart on x. With the 103
        // points of the history, the last x is 4 * 102 = 408.
        QCOMPARE(int(curve->dataSize()), CGeneralTab::HistorySize);
        for (int k = 0; k < CGeneralTab::HistorySize; ++k) {
            QCOMPARE(curve->sample(k).x(), 4.0 * k);
            QCOMPARE(curve->sample(k).y(), 0.0);
        }
    }
    QCOMPARE(page.downstreamCurve()->title().text(), QStringLiteral("downstream"));
    QCOMPARE(page.upstreamCurve()->title().text(), QStringLiteral("upstream"));
    QCOMPARE(page.downstreamCurve()->plot(), m_window->TrafficHistoryDownStream);
    QCOMPARE(page.upstreamCurve()->plot(), m_window->TrafficHistoryUpstream);
    for (QwtPlot* plot : {m_window->TrafficHistoryDownStream, m_window->TrafficHistoryUpstream}) {
        QCOMPARE(plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 0.0);
        QCOMPARE(plot->axisScaleDiv(QwtPlot::xBottom).upperBound(), 400.0);
        // Before any setScales() call, both y axes run from 0 to 100.
        QCOMPARE(yMax(plot), 100.0);
        const QwtPlotItemList grids = plot->itemList(QwtPlotItem::Rtti_PlotGrid);
        QCOMPARE(grids.size(), 1);
        const auto* grid = static_cast<const QwtPlotGrid*>(grids.first());
        QVERIFY(grid->xMinEnabled());
        QCOMPARE(grid->majorPen().color(), QColor(Qt::green).darker(200));
    }
    QCOMPARE(page.downstreamCurve()->pen().color(), QColor(Qt::green));
}

// Each row is a sequence of setter calls on the General page, followed by the pictures and the
// text expected afterwards.
void TestDiagStatusPages::generalStatus_data()
{
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("usb");
    QTest::addColumn<QString>("dsl");
    QTest::addColumn<QString>("text");
    QTest::newRow("service connected") << QStringList{"service+"} << "usb_notconnected.png"
                                       << "dsl_notconnected.png" << "Modem not detected";
    // A lost service connection overrides a present device: the USB picture goes back to not
    // connected and the text to "Searching ...".
    QTest::newRow("searching") << QStringList{"present+", "service-"} << "usb_notconnected.png"
                               << "dsl_notconnected.png" << "Searching ...";
    QTest::newRow("device present") << QStringList{"present+"} << "usb_connected.png" << "dsl_notconnected.png"
                                    << "Device Connected\nDSL synchronization pending";
    // Losing the device also drops the DSL picture, even though the line was reported up before.
    QTest::newRow("device gone") << QStringList{"present+", "line+", "present-"} << "usb_notconnected.png"
                                 << "dsl_notconnected.png" << "Device not detected";
    QTest::newRow("line up") << QStringList{"present+", "line+"} << "usb_connected.png" << "dsl_connected.png"
                             << "Device Connected\nDSL line synchronized";
    QTest::newRow("line down") << QStringList{"present+", "line+", "line-"} << "usb_connected.png"
                               << "dsl_notconnected.png" << "Device Connected\nDSL synchronization pending";
    // The page does not prevent what the main window never does.
    QTest::newRow("line up without device") << QStringList{"present-", "line+"} << "usb_notconnected.png"
                                            << "dsl_connected.png" << "Device Connected\nDSL line synchronized";
}

void TestDiagStatusPages::generalStatus()
{
    QFETCH(QStringList, calls);
    QFETCH(QString, usb);
    QFETCH(QString, dsl);
    QFETCH(QString, text);
    CGeneralTab& page = m_window->generalTab();
    for (const QString& call : calls) {
        // The trailing sign chooses on or off, and the prefix chooses the setter. Any call not
        // starting with "service" or "present", such as "line-", goes to setLineUp.
        const bool on = call.endsWith('+');
        if (call.startsWith("service"))
            page.setServiceConnected(on);
        else if (call.startsWith("present"))
            page.setDevicePresent(on);
        else
            page.setLineUp(on);
    }
    QCOMPARE(pictureOf(m_window->pixmapStatusLabel_USB), builtin(usb));
    QCOMPARE(pictureOf(m_window->pixmapStatusLabel_DSL), builtin(dsl));
    QCOMPARE(m_window->textLabelStatus->text(), text);
}

// Shows that the titles follow each sample at once, while each plot lags one call behind.
void TestDiagStatusPages::generalSampleWindow()
{
    CGeneralTab& page = m_window->generalTab();
    // The titles show that the first argument is upstream and the second downstream.
    page.addSample(0, 512);
    // The titles show the sample at once ...
    QCOMPARE(m_window->groupDownstream->title(), QStringLiteral("Downstream 512 Kb/s"));
    QCOMPARE(m_window->groupUpstream->title(), QStringLiteral("Upstream 0 Kb/s"));
    QCOMPARE(page.sampleIndex(), 1);
    // ... the plot with the next call: the drawn window ends one entry before it.
    QCOMPARE(ys(page.downstreamCurve()).last(), 0.0);
    page.addSample(7, 300);
    const QVector<double> down = ys(page.downstreamCurve());
    QCOMPARE(down.size(), CGeneralTab::HistorySize);
    QCOMPARE(down.last(), 512.0);
    QCOMPARE(ys(page.upstreamCurve()).last(), 0.0);
    page.addSample(9, 100);
    // mid(101) keeps the last two of the 103 entries. They are the first and second samples, 512
    // and 300, while the third (100) is not drawn yet.
    QCOMPARE(ys(page.downstreamCurve()).mid(101), (QVector<double>{512.0, 300.0}));
    QCOMPARE(ys(page.upstreamCurve()).mid(101), (QVector<double>{0.0, 7.0}));
    QCOMPARE(m_window->groupUpstream->title(), QStringLiteral("Upstream 9 Kb/s"));
}

// Fills the whole history, then checks that the next call wraps the index and draws every stored
// sample in arrival order.
void TestDiagStatusPages::generalHistoryWraps()
{
    CGeneralTab& page = m_window->generalTab();
    // Call i stores upstream 2 * i and downstream i, so entry k later holds k + 1 downstream and 2
    // * (k + 1) upstream.
    for (unsigned i = 1; i <= unsigned(CGeneralTab::HistorySize); ++i)
        page.addSample(i * 2, i);
    // After HistorySize samples the index wraps from 103 back to 0.
    QCOMPARE(page.sampleIndex(), 0);
    // The 104th call draws the 103 samples, copied down, in arrival order.
    page.addSample(4000000000u, 4000000000u);
    QCOMPARE(page.sampleIndex(), 1);
    const QVector<double> down = ys(page.downstreamCurve());
    const QVector<double> up = ys(page.upstreamCurve());
    for (int k = 0; k < CGeneralTab::HistorySize; ++k) {
        QCOMPARE(down[k], double(k + 1));
        QCOMPARE(up[k], double(2 * (k + 1)));
    }
    QCOMPARE(m_window->groupDownstream->title(), QStringLiteral("Downstream 4000000000 Kb/s"));
    // The x positions never move.
    QCOMPARE(page.downstreamCurve()->sample(102).x(), 408.0);
}

void TestDiagStatusPages::generalScales_data()
{
    QTest::addColumn<unsigned>("upstream");
    QTest::addColumn<unsigned>("downstream");
    QTest::addColumn<double>("upMax");
    QTest::addColumn<double>("downMax");
    // Each rate is divided by 1000 and truncated. 1999 gives 1, 2500999 gives 2500, 999 gives 0,
    // and 4294967295 gives 4294967.
    QTest::newRow("typical") << 1024000u << 8128000u << 1024.0 << 8128.0;
    QTest::newRow("truncated") << 1999u << 2500999u << 1.0 << 2500.0;
    QTest::newRow("below 1000") << 999u << 0u << 0.0 << 0.0;
    QTest::newRow("largest") << 4294967295u << 4294967295u << 4294967.0 << 4294967.0;
}

void TestDiagStatusPages::generalScales()
{
    QFETCH(unsigned, upstream);
    QFETCH(unsigned, downstream);
    QFETCH(double, upMax);
    QFETCH(double, downMax);
    // The arguments are upstream first, then downstream; the checks below match them to their
    // plots crosswise.
    m_window->generalTab().setScales(upstream, downstream);
    QCOMPARE(yMax(m_window->TrafficHistoryDownStream), downMax);
    QCOMPARE(yMax(m_window->TrafficHistoryUpstream), upMax);
    // The page keeps the same truncated value it gave the axis.
    QCOMPARE(double(m_window->generalTab().downstreamScale()), downMax);
    QCOMPARE(double(m_window->generalTab().upstreamScale()), upMax);
}

// reset() sets the y axes back to 100 and zeroes both histories. It shows "Device not detected",
// not the "Searching ..." left by init().
void TestDiagStatusPages::generalReset()
{
    CGeneralTab& page = m_window->generalTab();
    page.setDevicePresent(true);
    page.setLineUp(true);
    page.setScales(1024000, 8128000);
    for (int i = 0; i < 5; ++i)
        page.addSample(10, 20);
    page.reset();
    QCOMPARE(page.sampleIndex(), 0);
    QCOMPARE(yMax(m_window->TrafficHistoryDownStream), 100.0);
    QCOMPARE(yMax(m_window->TrafficHistoryUpstream), 100.0);
    for (double y : ys(page.downstreamCurve()) + ys(page.upstreamCurve()))
        QCOMPARE(y, 0.0);
    QCOMPARE(m_window->textLabelStatus->text(), QStringLiteral("Device not detected"));
    QCOMPARE(pictureOf(m_window->pixmapStatusLabel_USB), builtin("usb_notconnected.png"));
    QCOMPARE(pictureOf(m_window->pixmapStatusLabel_DSL), builtin("dsl_notconnected.png"));
    // The next sample starts a fresh history.
    page.addSample(1, 2);
    page.addSample(1, 2);
    // After two samples, entries 100..102 are 0, 0 and 2. Only the first sample is drawn, as the
    // last entry, so the history starts over from the end.
    QCOMPARE(ys(page.downstreamCurve()).mid(100), (QVector<double>{0.0, 0.0, 2.0}));
}

void TestDiagStatusPages::generalDrawsAbsurdValues_data()
{
    QTest::addColumn<unsigned>("rate");
    QTest::addColumn<unsigned>("sample");
    // A rate of 999 truncates to an axis of 0 .. 0, as in generalScales.
    QTest::newRow("empty axis, huge sample") << 999u << 4294967295u;
    QTest::newRow("empty axis, no traffic") << 0u << 0u;
    QTest::newRow("largest axis") << 4294967295u << 4294967295u;
}

// A y axis of 0 .. 0 and samples far above the axis are drawn without harm.
void TestDiagStatusPages::generalDrawsAbsurdValues()
{
    QFETCH(unsigned, rate);
    QFETCH(unsigned, sample);
    CGeneralTab& page = m_window->generalTab();
    page.setScales(rate, rate);
    // HistorySize + 2 calls wrap the history and draw it again. The downstream values alternate
    // between 0 and the sample (odd i gives the sample), while upstream always gets the sample.
    for (int i = 0; i < CGeneralTab::HistorySize + 2; ++i)
        page.addSample(sample, i % 2 ? sample : 0u);
    for (QwtPlot* plot : {m_window->TrafficHistoryDownStream, m_window->TrafficHistoryUpstream}) {
        // Grabbing the widget paints the plot with these values. The size check only confirms that
        // a picture came out.
        const QPixmap drawn = plot->grab();
        QCOMPARE(drawn.size(), QSize(368, 100));
    }
    // The last call, i = 104, passes the sample as upstream, so the title shows it unchanged.
    QCOMPARE(m_window->groupUpstream->title(), QStringLiteral("Upstream %1 Kb/s").arg(sample));
}

void TestDiagStatusPages::generalConfiguredPictures()
{
    // "Default" is not "default": it names a file under Images/, which does
    // not exist, so the picture is empty. "default" keeps the built-in one.
    QVERIFY(diagtest::loadConfig(*m_dir, QStringLiteral(
        "<Customizations><UsbStatusUpPixmap>Default</UsbStatusUpPixmap>"
        "<DslStatusUpPixmap>default</DslStatusUpPixmap></Customizations>")));
    // A new window is needed: m_window was built from the configuration loaded before this test
    // replaced it.
    CDiagnosticsDlgImpl window;
    window.generalTab().loadImages();
    window.generalTab().init();
    window.generalTab().setDevicePresent(true);
    QVERIFY(pictureOf(window.pixmapStatusLabel_USB).isNull());
    window.generalTab().setLineUp(true);
    QCOMPARE(pictureOf(window.pixmapStatusLabel_DSL), builtin("dsl_connected.png"));
    // A configured name other than "default" is looked up as exeDirPath() + "/Images/" + name.
    QCOMPARE(window.imageFilePath("Default"), diagtest::app().exeDirPath() + "/Images/Default");
}

// ---------------------------------------------------------------- ADSL page

void TestDiagStatusPages::adslReset()
{
    // Fills the ADSL labels, so that reset() has something to clear back to its bare captions.
    m_window->kdslTab().setCounters(100, 100);
    m_window->kdslTab().setLineRates(1000, 1000);
    m_window->kdslTab().reset();
    QCOMPARE(m_window->textLabelTotalBytesReceived->text(), QStringLiteral("KByte(s)"));
    QCOMPARE(m_window->textLabelTotalBytesSent->text(), QStringLiteral("KByte(s)"));
    QCOMPARE(m_window->textLabelDSLMode->text(), QStringLiteral("Mode"));
    QCOMPARE(m_window->textLabelDSLModeDescr->text(), QStringLiteral("Description"));
    QCOMPARE(m_window->textLabelDSLLineRateTx->text(), QStringLiteral("Kb/s"));
    QCOMPARE(m_window->textLabelDSLLineRateRx->text(), QStringLiteral("Kb/s"));
}

void TestDiagStatusPages::adslCounters_data()
{
    QTest::addColumn<unsigned>("sent");
    QTest::addColumn<unsigned>("received");
    QTest::addColumn<QString>("sentText");
    QTest::addColumn<QString>("receivedText");
    // Each counted unit stands for 53 bytes, divided by 1024 and truncated. For 1024 that is 54272
    // / 1024 = 53, for 19321 it is 1024013 / 1024 = 1000, and for 19320 it is 1023960 / 1024 =
    // 999.
    QTest::newRow("zero") << 0u << 0u << "0 kilobyte(s)" << "0 kilobyte(s)";
    QTest::newRow("1024 cells") << 1024u << 19321u << "53 kilobyte(s)" << "1000 kilobyte(s)";
    QTest::newRow("just below") << 19320u << 1u << "999 kilobyte(s)" << "0 kilobyte(s)";
    // Large counters do not overflow the byte count.
    QTest::newRow("large") << 4294967295u << 100000000u << "222298111 kilobyte(s)" << "5175781 kilobyte(s)";
}

void TestDiagStatusPages::adslCounters()
{
    QFETCH(unsigned, sent);
    QFETCH(unsigned, received);
    QFETCH(QString, sentText);
    QFETCH(QString, receivedText);
    m_window->kdslTab().setCounters(sent, received);
    QCOMPARE(m_window->textLabelTotalBytesSent->text(), sentText);
    QCOMPARE(m_window->textLabelTotalBytesReceived->text(), receivedText);
}

void TestDiagStatusPages::adslLineRates_data()
{
    QTest::addColumn<unsigned>("upstream");
    QTest::addColumn<unsigned>("downstream");
    QTest::addColumn<QString>("tx");
    QTest::addColumn<QString>("rx");
    // Rates are divided by 1000 and truncated, so 999 shows 0 and 1000 shows 1.
    QTest::newRow("typical") << 1024000u << 8128000u << "1024 Kb/s" << "8128 Kb/s";
    QTest::newRow("below 1000") << 999u << 1000u << "0 Kb/s" << "1 Kb/s";
}

void TestDiagStatusPages::adslLineRates()
{
    QFETCH(unsigned, upstream);
    QFETCH(unsigned, downstream);
    QFETCH(QString, tx);
    QFETCH(QString, rx);
    m_window->kdslTab().setLineRates(upstream, downstream);
    QCOMPARE(m_window->textLabelDSLLineRateTx->text(), tx);
    QCOMPARE(m_window->textLabelDSLLineRateRx->text(), rx);
}

// The names and descriptions depend on the board type. Board 1 prefixes its names with "isdn-".
// Board 5 is keyed on the mode's two low bits: 6 & 3 = 2 gives DMT/T1.413, and 7 & 3 = 3 gives
// nothing. Unlisted modes give empty or "unknown" texts.
void TestDiagStatusPages::adslMode_data()
{
    QTest::addColumn<int>("board");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::newRow("unknown board ANSI") << 255 << 1 << "ANSI" << "ADSL mode compliant with the ANSI standard";
    QTest::newRow("board 0 GDMT.A") << 0 << 2 << "GDMT.A" << "ADSL mode compliant with the GDMT.A standard";
    QTest::newRow("board 2 G.LITE") << 2 << 8 << "G.LITE" << "ADSL mode compliant with the G.LITE standard";
    QTest::newRow("board 3 other") << 3 << 5 << "unknown" << "";
    QTest::newRow("board 1 ETSI") << 1 << 1 << "isdn-ETSI" << "ADSL mode compliant with the ETSI standard";
    QTest::newRow("board 1 GDMT.B") << 1 << 2 << "isdn-GDMT.B" << "ADSL mode compliant with the GDMT.B standard";
    QTest::newRow("board 1 other") << 1 << 0 << "isdn-unknown" << "";
    QTest::newRow("board 4 T1_413") << 4 << 0 << "T1_413"
                                    << "ADSL mode compliant with the ANSI T1.413-1998 standard";
    QTest::newRow("board 4 annex B as stored") << 4 << 3 << "G992_1_B"
        << "Description : \n\nADSL mode compliant with the G992_1 standard, annex B (over ISDN line)";
    QTest::newRow("board 4 G992_1_C") << 4 << 4 << "G992_1_C" << "";
    QTest::newRow("board 4 ADSL2 L") << 4 << 12 << "G992_3_L"
        << "ADSL2 mode compliant with the G992_3 standard, annex L (extended reach, over POTS line)";
    QTest::newRow("board 4 ADSL2+") << 4 << 15 << "G0992_5_A"
        << "ADSL2+ mode compliant with the G992_5 standard, annex A (over POTS line)";
    QTest::newRow("board 4 unlisted") << 4 << 6 << "" << "";
    QTest::newRow("board 5 low bits 2") << 5 << 6 << "DMT/T1.413"
                                        << "ADSL mode compliant with the DMT/ANSI T1.413-1998 standard";
    QTest::newRow("board 5 low bits 3") << 5 << 7 << "" << "";
}

void TestDiagStatusPages::adslMode()
{
    QFETCH(int, board);
    QFETCH(int, mode);
    QFETCH(QString, name);
    QFETCH(QString, description);
    // Rows with 255 skip setBoardType, so the board type stays whatever the new window starts
    // with.
    if (board != 255)
        setBoardType(board);
    QString n;
    QString d;
    // Both strings are filled through the reference parameters.
    m_window->adslModeText(mode, n, d);
    QCOMPARE(n, name);
    QCOMPARE(d, description);

    // The page shows the name, and the description below "Description" or nothing.
    m_window->kdslTab().setMode(mode);
    // An empty name still leaves "Mode " with a trailing space.
    QCOMPARE(m_window->textLabelDSLMode->text(), QStringLiteral("Mode %1").arg(name));
    QCOMPARE(m_window->textLabelDSLModeDescr->text(),
             description.isEmpty() ? QString() : QStringLiteral("Description\n\n") + description);
}

// ---------------------------------------------------------------- USB page

void TestDiagStatusPages::usbReset()
{
    // Sets a state, a data mode and a version first, so that reset() has something to undo.
    m_window->usbTab().setUsbState(0);
    m_window->usbTab().setDataMode(1);
    m_window->usbTab().setUsbVersion(2, 4);
    m_window->usbTab().reset();
    // The tab icon is set from the event loop, so it is checked only after one pass.
    shown();
    QCOMPARE(m_window->textLabelUSBError->text(),
             QStringLiteral("The USB cable of your device is not plugged into your computer."));
    QCOMPARE(pictureOf(m_window->textLabelUsbWarning), builtin("exclamation_icon32x32.png"));
    // After reset() the page shows the unplugged text with the warning picture, and the USB tab
    // gets an icon.
    const int tab = m_window->tabWidget->indexOf(m_window->USBTab);
    QVERIFY(!m_window->tabWidget->tabIcon(tab).isNull());
    for (QLabel* l : {m_window->usbDataModeInfo, m_window->usbDataModeDescription, m_window->usbModeInfo,
                      m_window->usbModeDescription})
        QVERIFY(l->text().isEmpty());
    QVERIFY(pictureOf(m_window->usbDataModeIcon).isNull());
    QVERIFY(pictureOf(m_window->usbModeIcon).isNull());
}

// Only states 0..2 change the page. States 1 and 2 add a tab icon and the warning picture, and 0
// shows the info picture without one.
void TestDiagStatusPages::usbState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<bool>("tabIcon");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("text");
    QTest::newRow("ok") << 0 << true << false << "info.png" << "Your device is working properly.";
    QTest::newRow("iso not available") << 1 << true << true << "exclamation_icon32x32.png"
        << "The requested isochronous bandwidth is not available.\nAs a consequence, performance may be low.\n"
           "Connect your device to another USB port, or disconnect other USB devices.";
    QTest::newRow("bulk limit") << 2 << true << true << "exclamation_icon32x32.png"
        << "The USB connection of your device uses Bulk transfer mode.\nAs a consequence, performance may be low.";
    QTest::newRow("3 changes nothing") << 3 << false << false << "" << "";
    QTest::newRow("negative changes nothing") << -1 << false << false << "" << "";
}

void TestDiagStatusPages::usbState()
{
    QFETCH(int, state);
    QFETCH(bool, changes);
    QFETCH(bool, tabIcon);
    QFETCH(QString, picture);
    QFETCH(QString, text);
    CUsbTab& page = m_window->usbTab();
    // Start from "working properly" (no tab icon, info picture).
    page.setUsbState(0);
    const QString before = m_window->textLabelUSBError->text();
    page.setUsbState(state);
    shown();
    // After the pass of the event loop, no tab icon update is left waiting.
    QVERIFY(!page.isTabIconPending());
    const int tab = m_window->tabWidget->indexOf(m_window->USBTab);
    // An out-of-range state leaves the text, the missing tab icon and the info picture set by
    // state 0.
    if (!changes) {
        QCOMPARE(m_window->textLabelUSBError->text(), before);
        QVERIFY(m_window->tabWidget->tabIcon(tab).isNull());
        QCOMPARE(pictureOf(m_window->textLabelUsbWarning), builtin("info.png"));
        return;
    }
    QCOMPARE(m_window->textLabelUSBError->text(), text);
    QCOMPARE(!m_window->tabWidget->tabIcon(tab).isNull(), tabIcon);
    QCOMPARE(pictureOf(m_window->textLabelUsbWarning), builtin(picture));
}

// Mode 0 clears the texts and the icon, 1 is Bulk and 2..9 are Isochronous. Modes 10 and -1 leave
// the info text as it was.
void TestDiagStatusPages::usbDataMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("descriptionStart");
    QTest::newRow("none") << 0 << "" << "" << "";
    QTest::newRow("bulk") << 1 << "Bulk" << "info.png"
                          << "Bulk transfer mode: \n   - Occurs only on a bandwidth availability basis.\n";
    QTest::newRow("iso 2") << 2 << "Isochronous" << "info.png"
                           << "Isochronous transfer mode: \n   - Occurs on a continous and periodic basis.\n";
    QTest::newRow("iso 9") << 9 << "Isochronous" << "info.png" << "Isochronous transfer mode: ";
    QTest::newRow("10 unchanged") << 10 << "unchanged" << "" << "";
    QTest::newRow("-1 unchanged") << -1 << "unchanged" << "" << "";
}

void TestDiagStatusPages::usbDataMode()
{
    QFETCH(int, mode);
    QFETCH(QString, info);
    QFETCH(QString, picture);
    QFETCH(QString, descriptionStart);
    CUsbTab& page = m_window->usbTab();
    // A marker text that only an out-of-range mode leaves in place.
    m_window->usbDataModeInfo->setText(QStringLiteral("unchanged"));
    page.setDataMode(mode);
    QCOMPARE(m_window->usbDataModeInfo->text(), info);
    if (info == QLatin1String("unchanged"))
        return;
    // For mode 0, builtin("") is a null image, so the icon must have no pixmap.
    QCOMPARE(pictureOf(m_window->usbDataModeIcon), builtin(picture));
    if (!descriptionStart.isEmpty())
        QVERIFY2(m_window->usbDataModeDescription->text().startsWith(descriptionStart),
                 qPrintable(m_window->usbDataModeDescription->text()));
    if (mode == 1)
        QVERIFY(m_window->usbDataModeDescription->text().endsWith("with guarenteed delivery."));
    if (mode == 0)
        QVERIFY(m_window->usbDataModeDescription->text().isEmpty());
}

// The board is passed straight to setUsbVersion, not set through a packet. Only full speed on
// board 4 adds the warning picture and the advice line. Version 3 leaves the texts unchanged.
void TestDiagStatusPages::usbVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("board");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("description");
    QTest::newRow("high speed") << 2 << 0 << "High speed" << "info.png"
                                << "Description: Your device is connected to a Hi-Speed USB port";
    QTest::newRow("full speed board 4") << 1 << 4 << "Full speed" << "exclamation_icon32x32.png"
        << "Description: Your device is connected to a USB port\n"
           "For optimal performance, connect your device to a Hi-Speed USB port.";
    QTest::newRow("full speed board unknown") << 1 << 255 << "Full speed" << "info.png"
                                              << "Description: Your device is connected to a USB port";
    QTest::newRow("3 unchanged") << 3 << 4 << "unchanged" << "" << "";
}

void TestDiagStatusPages::usbVersion()
{
    QFETCH(int, version);
    QFETCH(int, board);
    QFETCH(QString, info);
    QFETCH(QString, picture);
    QFETCH(QString, description);
    // A marker text that an unknown version leaves in place.
    m_window->usbModeInfo->setText(QStringLiteral("unchanged"));
    m_window->usbTab().setUsbVersion(version, board);
    QCOMPARE(m_window->usbModeInfo->text(), info);
    if (info == QLatin1String("unchanged"))
        return;
    QCOMPARE(pictureOf(m_window->usbModeIcon), builtin(picture));
    QCOMPARE(m_window->usbModeDescription->text(), description);
}

DIAG_TEST_MAIN(TestDiagStatusPages)
#include "tst_diagstatuspages.moc"
