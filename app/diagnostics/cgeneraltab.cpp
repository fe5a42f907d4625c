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

CGeneralTab::CGeneralTab(CDiagnosticsDlgImpl* dialog)
    : m_dialog(dialog)
{
    for (int k = 0; k < HistorySize; ++k)
        m_positions[k] = double(PointSpacing * k);
    std::memset(m_downHistory, 0, sizeof m_downHistory);
    std::memset(m_upHistory, 0, sizeof m_upHistory);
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
    reset();
    setServiceConnected(false);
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
    if (m_downCurve)
        m_downCurve->setSamples(m_positions, m_downHistory + first, HistorySize);
    if (m_upCurve)
        m_upCurve->setSamples(m_positions, m_upHistory + first, HistorySize);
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
    m_dialog->TrafficHistoryDownStream->setAxisScale(QwtPlot::yLeft, 0, 100);
    m_dialog->TrafficHistoryUpstream->setAxisScale(QwtPlot::yLeft, 0, 100);
    setLineUp(false);
    setDevicePresent(false);
}

void CGeneralTab::setPictures(const QPixmap* usb, const QPixmap* dsl, const QString& text)
{
    if (usb)
        m_dialog->pixmapStatusLabel_USB->setPixmap(*usb);
    if (dsl)
        m_dialog->pixmapStatusLabel_DSL->setPixmap(*dsl);
    m_dialog->textLabelStatus->setText(text);
}

void CGeneralTab::setServiceConnected(bool connected)
{
    setPictures(&m_usbDown, &m_dslDown, connected ? tr("Modem not detected") : tr("Searching ..."));
}

void CGeneralTab::setDevicePresent(bool present)
{
    if (present)
        setPictures(&m_usbUp, &m_dslDown, tr("Device Connected\nDSL synchronization pending"));
    else
        setPictures(&m_usbDown, &m_dslDown, tr("Device not detected"));
}

void CGeneralTab::setLineUp(bool up)
{
    if (up)
        setPictures(nullptr, &m_dslUp, tr("Device Connected\nDSL line synchronized"));
    else
        setPictures(nullptr, &m_dslDown, tr("Device Connected\nDSL synchronization pending"));
}

void CGeneralTab::setScales(const unsigned& upstream, const unsigned& downstream)
{
    m_downScale = downstream / 1000;
    m_upScale = upstream / 1000;
    m_dialog->TrafficHistoryDownStream->setAxisScale(QwtPlot::yLeft, 0, m_downScale);
    m_dialog->TrafficHistoryUpstream->setAxisScale(QwtPlot::yLeft, 0, m_upScale);
}

void CGeneralTab::addSample(const unsigned& upstream, const unsigned& downstream)
{
    m_downHistory[HistorySize + m_sampleIndex] = double(downstream);
    m_upHistory[HistorySize + m_sampleIndex] = double(upstream);
    showWindow(m_sampleIndex);
    m_dialog->groupDownstream->setTitle(tr("Downstream %1 Kb/s").arg(downstream));
    m_dialog->groupUpstream->setTitle(tr("Upstream %1 Kb/s").arg(upstream));
    ++m_sampleIndex;
    if (m_sampleIndex == HistorySize) {
        std::memcpy(m_downHistory, m_downHistory + HistorySize, HistorySize * sizeof(double));
        std::memcpy(m_upHistory, m_upHistory + HistorySize, HistorySize * sizeof(double));
        m_sampleIndex = 0;
    }
}
