#pragma once

#include "sources/qt/lib/widgets/comwidgets/cwidget.h"

class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpacerItem;
class QStringList;
class QTabWidget;
class QTreeWidget;
class QVBoxLayout;
class QwtPlot;

// The main window's form: the widgets, layouts and fixed texts of the five
// pages and nothing else. The main window (CDiagnosticsDlgImpl) derives it and
// adds the behaviour; the page controllers reach the widgets through the
// members below, which carry the same names as the widgets' object names.
//
// The Advanced page's hex view `dataDump` may be taken out by the main window
// at start-up; the member is null from then on.
class CDiagnosticsDialog : public CWidget
{
    Q_OBJECT
public:
    explicit CDiagnosticsDialog(QWidget* parent = nullptr, const char* name = nullptr,
                                Qt::WindowFlags flags = Qt::WindowFlags());
    ~CDiagnosticsDialog() override;

    // The size the form was drawn for; the smallest it ever gets.
    static constexpr int DesignWidth = 430;
    static constexpr int DesignHeight = 500;

    // Fixes the window's size at the larger of the design size and what its
    // layout asks for with the font in use, so that nothing is cut.
    void fitToContents();
    // Lays the window and every page out at the window's present size now,
    // also while hidden, so that the widgets have the sizes they will show at.
    void layOutNow();
    // Makes a label big enough for each of the texts it may be given, at the
    // width the layout gives it (wrapped texts) or in both directions.
    static void reserveRoom(QLabel* label, const QStringList& texts);
    // Makes every label of the form big enough for the text it shows now.
    void reserveRoomForTexts();

    // Top level.
    QTabWidget* tabWidget;
    QLabel* corVaneLabel;

    // Page 1: General.
    QWidget* GeneralTab;
    QLabel* textLabel5;
    QLabel* pixmapStatusLabel_USB;
    QLabel* textLabelStatus;
    QLabel* pixmapStatusLabel_DSL;
    QGroupBox* groupDownstream;
    QwtPlot* TrafficHistoryDownStream;
    QGroupBox* groupUpstream;
    QwtPlot* TrafficHistoryUpstream;

    // Page 2: ADSL.
    QWidget* DSLTab;
    QGroupBox* buttonGroupADSL;
    QLabel* textLabelDSLMode;
    QLabel* textLabelDSLModeDescr;
    QGroupBox* buttonGroupADSL_2;
    QLabel* textLabelLineRateTx;
    QLabel* textLabelLineRateRx;
    QLabel* textLabelDSLLineRateTx;
    QLabel* textLabelDSLLineRateRx;
    QGroupBox* buttonGroup4;
    QLabel* textLabel1_3;
    QLabel* textLabelTotalBytesSent;
    QLabel* textLabel1;
    QLabel* textLabelTotalBytesReceived;

    // Page 3: USB.
    QWidget* USBTab;
    QGroupBox* groupUsbStatus;
    QLabel* textLabelUsbWarning;
    QLabel* textLabelUSBError;
    QGroupBox* buttonGroupUSB;
    QLabel* usbModeLabel;
    QLabel* usbModeInfo;
    QLabel* usbModeIcon;
    QLabel* usbModeDescription;
    QLabel* usbDataMode;
    QLabel* usbDataModeInfo;
    QLabel* usbDataModeIcon;
    QLabel* usbDataModeDescription;

    // Page 4: Advanced.
    QWidget* AdvancedTab;
    QTreeWidget* propertyList;
    QPlainTextEdit* dataDump;
    QPushButton* buttonRefresh;
    QPushButton* buttonSave;

    // Page 5: Version.
    QWidget* VersionTab;
    QTreeWidget* versionList;

protected:
    QGridLayout* CDiagnosticsDialogLayout;
    QHBoxLayout* layout24;
    QSpacerItem* spacer24;
    QGridLayout* GeneralTabLayout;
    QHBoxLayout* layout76;
    QGridLayout* groupDownstreamLayout;
    QGridLayout* groupUpstreamLayout;
    QGridLayout* DSLTabLayout;
    QGridLayout* buttonGroupADSLLayout;
    QHBoxLayout* layout32;
    QHBoxLayout* buttonGroupADSL_2Layout;
    QVBoxLayout* layout32_2;
    QVBoxLayout* layout33;
    QGridLayout* buttonGroup4Layout;
    QVBoxLayout* layout31;
    QGridLayout* USBTabLayout;
    QGridLayout* groupUsbStatusLayout;
    QSpacerItem* spacerUsbStatus;
    QGridLayout* buttonGroupUSBLayout;
    QHBoxLayout* layout48;
    QHBoxLayout* layout49;
    QGridLayout* AdvancedTabLayout;
    QVBoxLayout* layoutProperties;
    QHBoxLayout* layout23;
    QVBoxLayout* VersionTabLayout;

    void changeEvent(QEvent* event) override;

protected slots:
    // Sets every visible text, translated in the context CDiagnosticsDialog.
    virtual void languageChange();
};
