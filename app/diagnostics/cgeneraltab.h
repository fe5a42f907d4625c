#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>
#include <QTimer>

class CDiagnosticsDlgImpl;
class QwtPlot;
class QwtPlotCurve;

// Drives the General page of the main window: the USB and DSL status
// pictures, the status text between them, and the downstream and upstream
// traffic history plots whose group titles show the latest values. It owns no
// widgets; it writes into the form's widgets through the main window, which
// calls it on state changes and with the decoded replies (2,2), (2,3), (4,1).
//
// Call order: constructor, loadImages(), init(), then any of the others.
class CGeneralTab : public QObject
{
    Q_OBJECT
public:
    // Points of each plot; the histories are double buffers of twice that.
    static constexpr int HistorySize = 103;
    // x distance between two points.
    static constexpr int PointSpacing = 4;

    explicit CGeneralTab(CDiagnosticsDlgImpl* dialog);
    ~CGeneralTab() override;

    // Fills the four status pictures from the configuration or the built-in images.
    void loadImages();
    // Sets the plots up, then reset() and setServiceConnected(false).
    void init();
    // Empties the history, y axes back to 0..100, status "Device not detected".
    void reset();
    // Makes the status label big enough for every status text.
    void reserveRoom();

    void setServiceConnected(bool connected);
    void setDevicePresent(bool present);
    void setLineUp(bool up);

    // Line rates in bit/s: the y axis maxima become rate / 1000 (kbit/s).
    void setScales(const unsigned& upstream, const unsigned& downstream);
    // One throughput sample in kbit/s.
    void addSample(const unsigned& upstream, const unsigned& downstream);

    unsigned downstreamScale() const { return m_downScale; }
    unsigned upstreamScale() const { return m_upScale; }
    int sampleIndex() const { return m_sampleIndex; }
    QwtPlotCurve* downstreamCurve() const { return m_downCurve; }
    QwtPlotCurve* upstreamCurve() const { return m_upCurve; }

private:
    void setupPlot(QwtPlot* plot, QwtPlotCurve* curve);
    // Hands each plot its 103-point window starting at entry first; the
    // plots are drawn again once control is back in the event loop.
    void showWindow(int first);
    void replot();
    void setPictures(const QPixmap* usb, const QPixmap* dsl, const QString& text);

    QwtPlotCurve* m_downCurve = nullptr;   // owned by its plot
    QwtPlotCurve* m_upCurve = nullptr;
    unsigned m_downScale = 100;
    unsigned m_upScale = 100;
    double m_positions[HistorySize];
    double m_downHistory[2 * HistorySize];
    double m_upHistory[2 * HistorySize];
    int m_sampleIndex = 0;
    QPixmap m_usbDown;
    QPixmap m_usbUp;
    QPixmap m_dslDown;
    QPixmap m_dslUp;
    CDiagnosticsDlgImpl* m_dialog;
    QTimer m_replot;
};
