/*
 * Keeps the General page's status pictures, status text and two throughput plots in step with what
 * the main window reports. Each setter writes straight into the form's widgets through m_dialog.
 * The status setters share setPictures(), where a null picture leaves that label as it was.
 * Samples go into double-length histories, and each plot is handed a 103-point window of them. A
 * zero-interval single-shot timer turns any number of updates within one event-loop pass into one
 * redraw.
 */
#include "app/diagnostics/cgeneraltab.h"

#include "app/diagnostics/cdiagnosticsdlgimpl.h"
#include "sources/qt/lib/framework/cappconfig.h"
#include "sources/qt/lib/framework/cresourcefactory.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPen>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_item.h>

#include <cstring>

namespace {

// The status texts between the two pictures.
const char* const kSearching = QT_TRANSLATE_NOOP("CGeneralTab", "Searching ...");
const char* const kNoModem = QT_TRANSLATE_NOOP("CGeneralTab", "Modem not detected");
const char* const kNoDevice = QT_TRANSLATE_NOOP("CGeneralTab", "Device not detected");
const char* const kPending = QT_TRANSLATE_NOOP("CGeneralTab", "Device Connected\nDSL synchronization pending");
const char* const kSynchronized = QT_TRANSLATE_NOOP("CGeneralTab", "Device Connected\nDSL line synchronized");

} // namespace

CGeneralTab::CGeneralTab(CDiagnosticsDlgImpl* dialog)
    : m_dialog(dialog)
{
    // x positions 0, 4, 8 … 408, shared by both plots; samples never change them.
    for (int k = 0; k < HistorySize; ++k)
        m_positions[k] = double(PointSpacing * k);
    std::memset(m_downHistory, 0, sizeof m_downHistory);
    std::memset(m_upHistory, 0, sizeof m_upHistory);
    // The first showWindow() in a pass starts the timer and later ones find it active, so replot()
    // runs once, when control returns to the event loop.
    m_replot.setSingleShot(true);
    m_replot.setInterval(0);
    connect(&m_replot, &QTimer::timeout, this, &CGeneralTab::replot);
}

CGeneralTab::~CGeneralTab() = default;

void CGeneralTab::loadImages()
{
    struct Picture
    {
        const char* key;
        const char* builtin;
        QPixmap* pixmap;
    };
    const Picture pictures[] = {
        {"Customizations/UsbStatusDownPixmap", "usb_notconnected.png", &m_usbDown},
        {"Customizations/UsbStatusUpPixmap", "usb_connected.png", &m_usbUp},
        {"Customizations/DslStatusDownPixmap", "dsl_notconnected.png", &m_dslDown},
        {"Customizations/DslStatusUpPixmap", "dsl_connected.png", &m_dslUp},
    };
    // Without a configuration, or when the key holds "default", the built-in image name is used;
    // any other value is turned into a path by the main window.
    const CAppConfig* config = m_dialog->appConfig();
    for (const Picture& p : pictures) {
        const QString value = config ? config->readEntry(QLatin1String(p.key), QStringLiteral("default"))
                                     : QStringLiteral("default");
        const QString name = value == QLatin1String("default")
            ? QString::fromLatin1(p.builtin)
            : m_dialog->imageFilePath(value);
        *p.pixmap = CResourceFactory::pixmap(name, false);
    }
}

void CGeneralTab::init()
{
    m_downCurve = new QwtPlotCurve(QStringLiteral("downstream"));
    m_upCurve = new QwtPlotCurve(QStringLiteral("upstream"));
    setupPlot(m_dialog->TrafficHistoryDownStream, m_downCurve);
    setupPlot(m_dialog->TrafficHistoryUpstream, m_upCurve);
    // reset() draws empty histories and leaves the text at "Device not detected";
    // setServiceConnected(false) then replaces it with "Searching ...", which is what a fresh page
    // shows.
    reset();
    setServiceConnected(false);
}

void CGeneralTab::reserveRoom()
{
    // Every status text the page can show is passed, so the label is sized for the longest and
    // does not change size as the state changes.
    CDiagnosticsDialog::reserveRoom(m_dialog->textLabelStatus, {tr(kSearching), tr(kNoModem), tr(kNoDevice),
                                                                tr(kPending), tr(kSynchronized)});
}

void CGeneralTab::setupPlot(QwtPlot* plot, QwtPlotCurve* curve)
{
    curve->setAxes(QwtPlot::xBottom, QwtPlot::yLeft);
    curve->setPen(QPen(QColor(Qt::green), 0, Qt::SolidLine));
    curve->attach(plot);
    plot->setCanvasBackground(QBrush(Qt::black));
    // The form attaches the grid; make one when it is not there.
    QwtPlotGrid* grid = nullptr;
    const QwtPlotItemList grids = plot->itemList(QwtPlotItem::Rtti_PlotGrid);
    if (!grids.isEmpty()) {
        grid = static_cast<QwtPlotGrid*>(grids.first());
    } else {
        grid = new QwtPlotGrid;
        grid->attach(plot);
    }
    grid->setPen(QPen(QColor(Qt::green).darker(200), 0, Qt::SolidLine));
    grid->enableXMin(true);
    plot->setAxisScale(QwtPlot::xBottom, 0, 400);
    plot->setAxisScale(QwtPlot::yLeft, 0, 100, 0);
}

void CGeneralTab::showWindow(int first)
{
    // Both curves are null until init(), so before then this only stores data and schedules the
    // redraw.
    if (m_downCurve)
        m_downCurve->setSamples(m_positions, m_downHistory + first, HistorySize);
    if (m_upCurve)
        m_upCurve->setSamples(m_positions, m_upHistory + first, HistorySize);
    // Resets and samples may come far faster than the plots can be drawn:
    // they are drawn once, with the latest data.
    if (!m_replot.isActive())
        m_replot.start();
}

void CGeneralTab::replot()
{
    m_dialog->TrafficHistoryDownStream->replot();
    m_dialog->TrafficHistoryUpstream->replot();
}

void CGeneralTab::reset()
{
    m_sampleIndex = 0;
    for (int k = 0; k < HistorySize; ++k)
        m_positions[k] = double(PointSpacing * k);
    std::memset(m_downHistory, 0, sizeof m_downHistory);
    std::memset(m_upHistory, 0, sizeof m_upHistory);
    showWindow(0);
    // Only the axes go back to 0..100; the values stored by setScales() and returned by the scale
    // getters stay as they were.
    m_dialog->TrafficHistoryDownStream->setAxisScale(QwtPlot::yLeft, 0, 100);
    m_dialog->TrafficHistoryUpstream->setAxisScale(QwtPlot::yLeft, 0, 100);
    // Line down first, then device absent: the second call sets both pictures and the text, so the
    // page ends with USB down and "Device not detected".
    setLineUp(false);
    setDevicePresent(false);
}

void CGeneralTab::setPictures(const QPixmap* usb, const QPixmap* dsl, const QString& text)
{
    // setLineUp() passes a null USB picture, so the USB label keeps whatever the device state last
    // set.
    if (usb)
        m_dialog->pixmapStatusLabel_USB->setPixmap(*usb);
    if (dsl)
        m_dialog->pixmapStatusLabel_DSL->setPixmap(*dsl);
    m_dialog->textLabelStatus->setText(text);
}

void CGeneralTab::setServiceConnected(bool connected)
{
    setPictures(&m_usbDown, &m_dslDown, connected ? tr(kNoModem) : tr(kSearching));
}

void CGeneralTab::setDevicePresent(bool present)
{
    if (present)
        setPictures(&m_usbUp, &m_dslDown, tr(kPending));
    else
        setPictures(&m_usbDown, &m_dslDown, tr(kNoDevice));
}

void CGeneralTab::setLineUp(bool up)
{
    if (up)
        setPictures(nullptr, &m_dslUp, tr(kSynchronized));
    else
        setPictures(nullptr, &m_dslDown, tr(kPending));
}

void CGeneralTab::setScales(const unsigned& upstream, const unsigned& downstream)
{
    // Integer division to kbit/s: 8,000,000 bit/s gives an axis of 0..8000, and anything under
    // 1000 bit/s gives 0..0.
    m_downScale = downstream / 1000;
    m_upScale = upstream / 1000;
    m_dialog->TrafficHistoryDownStream->setAxisScale(QwtPlot::yLeft, 0, m_downScale);
    m_dialog->TrafficHistoryUpstream->setAxisScale(QwtPlot::yLeft, 0, m_upScale);
}

void CGeneralTab::addSample(const unsigned& upstream, const unsigned& downstream)
{
    // Each sample is written into the second half, at HistorySize + index with index 0..102; the
    // window handed to the plots starts at index.
    m_downHistory[HistorySize + m_sampleIndex] = double(downstream);
    m_upHistory[HistorySize + m_sampleIndex] = double(upstream);
    showWindow(m_sampleIndex);
    m_dialog->groupDownstream->setTitle(tr("Downstream %1 Kb/s").arg(downstream));
    m_dialog->groupUpstream->setTitle(tr("Upstream %1 Kb/s").arg(upstream));
    ++m_sampleIndex;
    // Once the second half is full, it is copied over the first half and index restarts at 0. The
    // 104th sample therefore lands at entry 103 again, with the previous 103 samples now at
    // entries 0..102.
    if (m_sampleIndex == HistorySize) {
        std::memcpy(m_downHistory, m_downHistory + HistorySize, HistorySize * sizeof(double));
        std::memcpy(m_upHistory, m_upHistory + HistorySize, HistorySize * sizeof(double));
        m_sampleIndex = 0;
    }
}
