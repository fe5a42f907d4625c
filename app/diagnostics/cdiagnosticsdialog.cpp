/*
 * Builds the whole diagnostics window in code. A tab widget holds the General, ADSL, USB, Advanced
 * and Version pages, with a logo row below it. The window keeps raw pointers to the widgets it
 * creates, and Qt's parent ownership frees them. languageChange sets every visible text and runs
 * again on each language change event. The window size is fixed: fitToContents sets it from the
 * layout's size hint, with the design size as the floor. layOutNow and reserveRoom let a caller
 * make the labels big enough for texts set later.
 */
#include "app/diagnostics/cdiagnosticsdialog.h"

#include "app/diagnostics/cimagecollection.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringList>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>

namespace {

// The cap given as a maximum width or height wherever the design leaves that size open.
const int Unlimited = 32767;

// Every widget helper below starts from this: an object name plus minimum and maximum sizes.
QLabel* label(QWidget* parent, const char* name, QSize min, QSize max)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setMinimumSize(min);
    l->setMaximumSize(max);
    return l;
}

// A label of one text line: word wrap, vertically centred, left-aligned.
QLabel* textLine(QWidget* parent, const char* name, QSize min, QSize max)
{
    QLabel* l = label(parent, name, min, max);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// A value field: a sunken panel.
QLabel* sunken(QWidget* parent, const char* name, QSize min, QSize max, Qt::Alignment alignment)
{
    QLabel* l = label(parent, name, min, max);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAlignment(alignment);
    return l;
}

// Equal minimum and maximum sizes plus a Fixed policy keep an icon at exactly w by h.
QLabel* picture(QWidget* parent, const char* name, int w, int h)
{
    QLabel* l = label(parent, name, QSize(w, h), QSize(w, h));
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return l;
}

// A description under a setting: word wrap, top-left aligned, 80 high.
QLabel* description(QWidget* parent, const char* name)
{
    QLabel* l = label(parent, name, QSize(160, 80), QSize(Unlimited, 80));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// Places one setting on a group grid from row on: its name and value side by
// side in line, across both columns; below them its icon and description.
void placeSetting(QGridLayout* grid, int row, QHBoxLayout* line, QLabel* name, QLabel* value, QLabel* icon,
                  QLabel* text)
{
    line->addWidget(name);
    line->addWidget(value);
    grid->addLayout(line, row, 0, 1, 2);
    grid->addWidget(icon, row + 1, 0);
    grid->addWidget(text, row + 1, 1);
}

QGroupBox* groupBox(QWidget* parent, const char* name)
{
    auto* g = new QGroupBox(parent);
    g->setObjectName(QLatin1String(name));
    return g;
}

// The content layout of a group box: a grid with spacing 6 and margin 11,
// aligned to the top.
QGridLayout* groupGrid(QGroupBox* box, const QString& name)
{
    auto* l = new QGridLayout(box);
    l->setObjectName(name);
    l->setSpacing(6);
    l->setContentsMargins(11, 11, 11, 11);
    l->setAlignment(Qt::AlignTop);
    return l;
}

// A page's own grid layout: margin 11, spacing 6.
QGridLayout* pageGrid(QWidget* page, const char* name)
{
    auto* l = new QGridLayout(page);
    l->setObjectName(QLatin1String(name));
    l->setSpacing(6);
    l->setContentsMargins(11, 11, 11, 11);
    return l;
}

// Nested layouts get no margin of their own, since the enclosing layout already has one. Only the
// spacing is set.
template <class L>
L* nested(const char* name)
{
    auto* l = new L;
    l->setObjectName(QLatin1String(name));
    l->setSpacing(6);
    l->setContentsMargins(0, 0, 0, 0);
    return l;
}

// Fixed at 368 by 100. With auto replot off, the plot redraws only when replot is called
// explicitly.
QwtPlot* trafficPlot(QWidget* parent, const char* name)
{
    auto* plot = new QwtPlot(parent);
    plot->setObjectName(QLatin1String(name));
    plot->setFixedSize(368, 100);
    plot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QPalette pal = plot->palette();
    pal.setColor(QPalette::WindowText, QColor(85, 255, 0));
    pal.setColor(QPalette::Window, Qt::black);
    plot->setPalette(pal);
    // Auto fill makes the black Window colour of the palette paint the widget behind the canvas.
    plot->setAutoFillBackground(true);
    plot->setCanvasBackground(QBrush(Qt::black));
    plot->setAutoReplot(false);
    // No axis drawn, the grid drawn, no legend.
    plot->enableAxis(QwtPlot::xBottom, false);
    plot->enableAxis(QwtPlot::yLeft, false);
    auto* grid = new QwtPlotGrid;
    grid->enableX(true);
    grid->enableY(true);
    grid->attach(plot);
    return plot;
}

// Two columns without sorting, so rows stay in the order the code inserts them. Width is capped at
// 390.
QTreeWidget* itemList(QWidget* parent, const char* name)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setColumnCount(2);
    list->setMaximumSize(390, Unlimited);
    list->setAllColumnsShowFocus(true);
    list->setSortingEnabled(false);
    list->header()->setSortIndicatorShown(false);
    list->setRootIsDecorated(true);
    return list;
}

} // namespace

// The design size is applied first as fixed bounds. fitToContents at the end may raise it to what
// the finished layout asks for.
CDiagnosticsDialog::CDiagnosticsDialog(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : CWidget(parent, name, flags)
{
    CImageCollection::registerImages();
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CDiagnosticsDialog"));
    // Fixed policy plus equal minimum and maximum sizes stop the user from resizing the window.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMinimumSize(DesignWidth, DesignHeight);
    setMaximumSize(DesignWidth, DesignHeight);

    CDiagnosticsDialogLayout = new QGridLayout(this);
    CDiagnosticsDialogLayout->setObjectName(QStringLiteral("CDiagnosticsDialogLayout"));
    CDiagnosticsDialogLayout->setSpacing(6);
    CDiagnosticsDialogLayout->setContentsMargins(11, 11, 11, 11);

    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));

    // ------------------------------------------------------------ General
    GeneralTab = new QWidget(tabWidget);
    GeneralTab->setObjectName(QStringLiteral("GeneralTab"));
    GeneralTabLayout = pageGrid(GeneralTab, "GeneralTabLayout");

    textLabel5 = textLine(GeneralTab, "textLabel5", QSize(0, 20), QSize(Unlimited, 20));
    GeneralTabLayout->addWidget(textLabel5, 0, 0);

    layout76 = nested<QHBoxLayout>("layout76");
    pixmapStatusLabel_USB = picture(GeneralTab, "pixmapStatusLabel_USB", 80, 80);
    pixmapStatusLabel_USB->setAlignment(Qt::AlignCenter);
    layout76->addWidget(pixmapStatusLabel_USB);
    textLabelStatus = label(GeneralTab, "textLabelStatus", QSize(150, 60), QSize(Unlimited, Unlimited));
    QFont statusFont(textLabelStatus->font());
    statusFont.setPointSize(12);
    // Weight 75 is bold on Qt 5's weight scale.
    statusFont.setWeight(75);
    textLabelStatus->setFont(statusFont);
    textLabelStatus->setWordWrap(true);
    textLabelStatus->setAlignment(Qt::AlignCenter);
    layout76->addWidget(textLabelStatus);
    pixmapStatusLabel_DSL = picture(GeneralTab, "pixmapStatusLabel_DSL", 80, 80);
    pixmapStatusLabel_DSL->setAlignment(Qt::AlignCenter);
    layout76->addWidget(pixmapStatusLabel_DSL);
    GeneralTabLayout->addLayout(layout76, 1, 0);

    groupDownstream = groupBox(GeneralTab, "groupDownstream");
    groupDownstreamLayout = groupGrid(groupDownstream, QStringLiteral("groupDownstreamLayout"));
    TrafficHistoryDownStream = trafficPlot(groupDownstream, "TrafficHistoryDownStream");
    groupDownstreamLayout->addWidget(TrafficHistoryDownStream, 0, 0);
    GeneralTabLayout->addWidget(groupDownstream, 2, 0);

    groupUpstream = groupBox(GeneralTab, "groupUpstream");
    groupUpstreamLayout = groupGrid(groupUpstream, QStringLiteral("groupUpstreamLayout"));
    TrafficHistoryUpstream = trafficPlot(groupUpstream, "TrafficHistoryUpstream");
    groupUpstreamLayout->addWidget(TrafficHistoryUpstream, 0, 0);
    GeneralTabLayout->addWidget(groupUpstream, 3, 0);

    tabWidget->addTab(GeneralTab, QString());

    // ------------------------------------------------------------ ADSL
    DSLTab = new QWidget(tabWidget);
    DSLTab->setObjectName(QStringLiteral("DSLTab"));
    DSLTabLayout = pageGrid(DSLTab, "DSLTabLayout");

    buttonGroupADSL = groupBox(DSLTab, "buttonGroupADSL");
    buttonGroupADSLLayout = groupGrid(buttonGroupADSL, QStringLiteral("buttonGroupADSLLayout"));
    textLabelDSLMode = textLine(buttonGroupADSL, "textLabelDSLMode", QSize(160, 20), QSize(Unlimited, 20));
    buttonGroupADSLLayout->addWidget(textLabelDSLMode, 0, 0);
    textLabelDSLModeDescr = description(buttonGroupADSL, "textLabelDSLModeDescr");
    textLabelDSLModeDescr->setFrameShape(QFrame::NoFrame);
    buttonGroupADSLLayout->addWidget(textLabelDSLModeDescr, 1, 0);
    DSLTabLayout->addWidget(buttonGroupADSL, 0, 0);

    layout32 = nested<QHBoxLayout>("layout32");

    buttonGroupADSL_2 = groupBox(DSLTab, "buttonGroupADSL_2");
    // Built by hand instead of with groupGrid because this group needs a horizontal box, not a
    // grid.
    buttonGroupADSL_2Layout = new QHBoxLayout(buttonGroupADSL_2);
    buttonGroupADSL_2Layout->setObjectName(QStringLiteral("buttonGroupADSL_2Layout"));
    buttonGroupADSL_2Layout->setSpacing(6);
    buttonGroupADSL_2Layout->setContentsMargins(11, 11, 11, 11);
    buttonGroupADSL_2Layout->setAlignment(Qt::AlignTop);
    layout32_2 = nested<QVBoxLayout>("layout32_2");
    textLabelLineRateTx = textLine(buttonGroupADSL_2, "textLabelLineRateTx", QSize(0, 16), QSize(Unlimited, 16));
    layout32_2->addWidget(textLabelLineRateTx);
    textLabelLineRateRx = textLine(buttonGroupADSL_2, "textLabelLineRateRx", QSize(0, 16), QSize(Unlimited, 16));
    layout32_2->addWidget(textLabelLineRateRx);
    buttonGroupADSL_2Layout->addLayout(layout32_2);
    layout33 = nested<QVBoxLayout>("layout33");
    textLabelDSLLineRateTx = sunken(buttonGroupADSL_2, "textLabelDSLLineRateTx", QSize(0, 16), QSize(Unlimited, 16),
                                    Qt::AlignRight | Qt::AlignVCenter);
    layout33->addWidget(textLabelDSLLineRateTx);
    textLabelDSLLineRateRx = sunken(buttonGroupADSL_2, "textLabelDSLLineRateRx", QSize(0, 16), QSize(Unlimited, 16),
                                    Qt::AlignRight | Qt::AlignVCenter);
    layout33->addWidget(textLabelDSLLineRateRx);
    buttonGroupADSL_2Layout->addLayout(layout33);
    layout32->addWidget(buttonGroupADSL_2);

    buttonGroup4 = groupBox(DSLTab, "buttonGroup4");
    buttonGroup4Layout = groupGrid(buttonGroup4, QStringLiteral("buttonGroup4Layout"));
    layout31 = nested<QVBoxLayout>("layout31");
    textLabel1_3 = textLine(buttonGroup4, "textLabel1_3", QSize(150, 20), QSize(Unlimited, 20));
    layout31->addWidget(textLabel1_3);
    textLabelTotalBytesSent = sunken(buttonGroup4, "textLabelTotalBytesSent", QSize(150, 20), QSize(Unlimited, 20),
                                     Qt::AlignRight | Qt::AlignVCenter);
    layout31->addWidget(textLabelTotalBytesSent);
    textLabel1 = textLine(buttonGroup4, "textLabel1", QSize(150, 20), QSize(Unlimited, 20));
    layout31->addWidget(textLabel1);
    textLabelTotalBytesReceived = sunken(buttonGroup4, "textLabelTotalBytesReceived", QSize(150, 20),
                                         QSize(Unlimited, 20), Qt::AlignRight | Qt::AlignVCenter);
    layout31->addWidget(textLabelTotalBytesReceived);
    buttonGroup4Layout->addLayout(layout31, 0, 0);
    layout32->addWidget(buttonGroup4);

    DSLTabLayout->addLayout(layout32, 1, 0);
    tabWidget->addTab(DSLTab, QString());

    // ------------------------------------------------------------ USB
    USBTab = new QWidget(tabWidget);
    USBTab->setObjectName(QStringLiteral("USBTab"));
    USBTabLayout = pageGrid(USBTab, "USBTabLayout");

    groupUsbStatus = groupBox(USBTab, "groupUsbStatus");
    groupUsbStatusLayout = groupGrid(groupUsbStatus, QStringLiteral("groupUsbStatusLayout"));
    textLabelUsbWarning = picture(groupUsbStatus, "textLabelUsbWarning", 32, 32);
    groupUsbStatusLayout->addWidget(textLabelUsbWarning, 0, 0);
    // A fixed 16 by 16 gap between the warning icon and the error text.
    spacerUsbStatus = new QSpacerItem(16, 16, QSizePolicy::Fixed, QSizePolicy::Fixed);
    groupUsbStatusLayout->addItem(spacerUsbStatus, 0, 1);
    textLabelUSBError = label(groupUsbStatus, "textLabelUSBError", QSize(200, 80), QSize(Unlimited, 80));
    QFont errorFont(textLabelUSBError->font());
    errorFont.setBold(true);
    textLabelUSBError->setFont(errorFont);
    textLabelUSBError->setFrameShadow(QFrame::Plain);
    textLabelUSBError->setLineWidth(1);
    textLabelUSBError->setWordWrap(true);
    textLabelUSBError->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    groupUsbStatusLayout->addWidget(textLabelUSBError, 0, 2);
    USBTabLayout->addWidget(groupUsbStatus, 0, 0);

    buttonGroupUSB = groupBox(USBTab, "buttonGroupUSB");
    buttonGroupUSB->setMinimumSize(180, 95);
    buttonGroupUSB->setMaximumSize(Unlimited, Unlimited);
    buttonGroupUSBLayout = groupGrid(buttonGroupUSB, QStringLiteral("buttonGroupUSBLayout"));
    layout48 = nested<QHBoxLayout>("layout48");
    usbModeLabel = textLine(buttonGroupUSB, "usbModeLabel", QSize(150, 20), QSize(Unlimited, 20));
    usbModeInfo = sunken(buttonGroupUSB, "usbModeInfo", QSize(150, 20), QSize(Unlimited, 20),
                         Qt::AlignLeft | Qt::AlignVCenter);
    usbModeIcon = picture(buttonGroupUSB, "usbModeIcon", 32, 32);
    usbModeDescription = description(buttonGroupUSB, "usbModeDescription");
    // The first setting takes grid rows 0 and 1.
    placeSetting(buttonGroupUSBLayout, 0, layout48, usbModeLabel, usbModeInfo, usbModeIcon, usbModeDescription);
    layout49 = nested<QHBoxLayout>("layout49");
    usbDataMode = textLine(buttonGroupUSB, "usbDataMode", QSize(150, 20), QSize(Unlimited, 20));
    usbDataModeInfo = sunken(buttonGroupUSB, "usbDataModeInfo", QSize(150, 20), QSize(Unlimited, 20),
                             Qt::AlignLeft | Qt::AlignVCenter);
    usbDataModeIcon = picture(buttonGroupUSB, "usbDataModeIcon", 32, 32);
    usbDataModeDescription = description(buttonGroupUSB, "usbDataModeDescription");
    // Starts at row 2, right below the rows of the first setting.
    placeSetting(buttonGroupUSBLayout, 2, layout49, usbDataMode, usbDataModeInfo, usbDataModeIcon,
                 usbDataModeDescription);
    USBTabLayout->addWidget(buttonGroupUSB, 1, 0);

    tabWidget->addTab(USBTab, QString());

    // ------------------------------------------------------------ Advanced
    AdvancedTab = new QWidget(tabWidget);
    AdvancedTab->setObjectName(QStringLiteral("AdvancedTab"));
    AdvancedTabLayout = pageGrid(AdvancedTab, "AdvancedTabLayout");
    layoutProperties = nested<QVBoxLayout>("layoutProperties");
    propertyList = itemList(AdvancedTab, "propertyList");
    layoutProperties->addWidget(propertyList);
    // The hex view is read-only and does not wrap, so the monospace rows of CAdvancedTab stay
    // aligned.
    dataDump = new QPlainTextEdit(AdvancedTab);
    dataDump->setObjectName(QStringLiteral("dataDump"));
    QFont dumpFont(QStringLiteral("Courier New"));
    dumpFont.setStyleHint(QFont::Monospace);
    dataDump->setFont(dumpFont);
    dataDump->setLineWrapMode(QPlainTextEdit::NoWrap);
    dataDump->setReadOnly(true);
    layoutProperties->addWidget(dataDump);
    AdvancedTabLayout->addLayout(layoutProperties, 0, 0);
    layout23 = nested<QHBoxLayout>("layout23");
    buttonRefresh = new QPushButton(AdvancedTab);
    buttonRefresh->setObjectName(QStringLiteral("buttonRefresh"));
    layout23->addWidget(buttonRefresh);
    buttonSave = new QPushButton(AdvancedTab);
    buttonSave->setObjectName(QStringLiteral("buttonSave"));
    layout23->addWidget(buttonSave);
    AdvancedTabLayout->addLayout(layout23, 1, 0);
    tabWidget->addTab(AdvancedTab, QString());

    // ------------------------------------------------------------ Version
    VersionTab = new QWidget(tabWidget);
    VersionTab->setObjectName(QStringLiteral("VersionTab"));
    VersionTabLayout = new QVBoxLayout(VersionTab);
    VersionTabLayout->setObjectName(QStringLiteral("VersionTabLayout"));
    VersionTabLayout->setSpacing(6);
    VersionTabLayout->setContentsMargins(11, 11, 11, 11);
    versionList = itemList(VersionTab, "versionList");
    VersionTabLayout->addWidget(versionList);
    tabWidget->addTab(VersionTab, QString());

    CDiagnosticsDialogLayout->addWidget(tabWidget, 0, 0);

    // ------------------------------------------------------------ logo row
    layout24 = nested<QHBoxLayout>("layout24");
    corVaneLabel = picture(this, "corVaneLabel", 160, 40);
    corVaneLabel->setFrameShape(QFrame::NoFrame);
    layout24->addWidget(corVaneLabel);
    // The expanding spacer pushes the logo to the left edge.
    spacer24 = new QSpacerItem(182, 16, QSizePolicy::Expanding, QSizePolicy::Minimum);
    layout24->addItem(spacer24);
    CDiagnosticsDialogLayout->addLayout(layout24, 1, 0);

    // Must run after every widget exists, since it sets texts on all of them. fitToContents comes
    // after it so the size hint includes those texts.
    languageChange();
    fitToContents();
}

CDiagnosticsDialog::~CDiagnosticsDialog() = default;

namespace {

// Drops what the layouts, nested ones included, know of their widgets'
// sizes, so that the next size hint is computed afresh.
void invalidateLayouts(QWidget* window)
{
    // Covers every layout and widget under the window, however deep.
    for (QLayout* layout : window->findChildren<QLayout*>())
        layout->invalidate();
    for (QWidget* widget : window->findChildren<QWidget*>())
        widget->updateGeometry();
}

} // namespace

// The window ends up with minimum, maximum and current size all equal. For example, a hint of 700
// by 500 against a design size of 600 by 520 gives 700 by 520.
void CDiagnosticsDialog::fitToContents()
{
    invalidateLayouts(this);
    // The design size was drawn for a smaller font than most desktops use:
    // the layout's own wish wins where it is larger.
    const QSize size = CDiagnosticsDialogLayout->totalSizeHint().expandedTo(QSize(DesignWidth, DesignHeight));
    setMinimumSize(size);
    setMaximumSize(size);
    resize(size);
}

void CDiagnosticsDialog::layOutNow()
{
    // Qt lays widgets out when they are shown: a hidden window is shown off
    // the screen for a moment, and every page is made current in turn. The
    // plain widget's show: the framework's would fix the window's size.
    const bool offScreen = !isVisible();
    if (offScreen) {
        setAttribute(Qt::WA_DontShowOnScreen, true);
        QWidget::setVisible(true);
    }
    // Each page is activated in turn so its layout gets geometry even if it was never shown. The
    // user's page is restored afterwards.
    const int current = tabWidget->currentIndex();
    for (int i = 0; i < tabWidget->count(); ++i) {
        tabWidget->setCurrentIndex(i);
        if (QLayout* layout = tabWidget->widget(i)->layout())
            layout->activate();
    }
    tabWidget->setCurrentIndex(current);
    if (offScreen) {
        QWidget::setVisible(false);
        setAttribute(Qt::WA_DontShowOnScreen, false);
    }
}

// Labels without text are skipped; those include the pictures, whose texts are cleared in
// languageChange.
void CDiagnosticsDialog::reserveRoomForTexts()
{
    for (QLabel* label : findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            reserveRoom(label, QStringList{label->text()});
    }
}

// Makes label big enough for the largest of texts, then restores the text it was showing. A
// word-wrapped label grows only in height, measured at its current width, so the window should be
// laid out first. Other labels grow to each text's minimum size hint.
void CDiagnosticsDialog::reserveRoom(QLabel* label, const QStringList& texts)
{
    const QString shown = label->text();
    QSize need = label->minimumSize();
    for (const QString& text : texts) {
        label->setText(text);
        if (label->wordWrap())
            need.setHeight(qMax(need.height(), label->heightForWidth(label->width())));
        else
            need = need.expandedTo(label->minimumSizeHint());
    }
    label->setText(shown);
    label->setMinimumSize(need);
    // The maximum is raised to at least the new minimum, so the two never conflict. For example, a
    // minimum of 180 by 20 lifts a maximum of 150 by 20 to 180 by 20.
    label->setMaximumSize(label->maximumSize().expandedTo(need));
}

// The texts are refreshed before the base class sees the event.
void CDiagnosticsDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        languageChange();
    CWidget::changeEvent(event);
}

// Sets every text in the context "CDiagnosticsDialog", including the button shortcuts, so a
// translation can change them too. Labels that other code fills get an empty text here.
void CDiagnosticsDialog::languageChange()
{
    auto tr = [](const char* text) { return QCoreApplication::translate("CDiagnosticsDialog", text); };
    // The tab index is looked up from the page itself, so this works whatever the tab order. A
    // page no longer in the tab widget (index -1) is skipped.
    auto setTab = [this](QWidget* page, const QString& text) {
        const int index = tabWidget->indexOf(page);
        if (index >= 0)
            tabWidget->setTabText(index, text);
    };

    setWindowTitle(tr("Diagnostics"));
    corVaneLabel->setText(QString());
    pixmapStatusLabel_USB->setText(QString());
    pixmapStatusLabel_DSL->setText(QString());
    textLabelStatus->setText(tr("Device not detected"));
    textLabel5->setText(tr("Connection status"));
    groupDownstream->setTitle(tr("Downstream"));
    groupUpstream->setTitle(tr("Upstream"));
    setTab(GeneralTab, tr("General"));

    buttonGroupADSL->setTitle(tr("ADSL Mode"));
    textLabelDSLMode->setText(tr("Mode"));
    textLabelDSLModeDescr->setText(QString());
    buttonGroupADSL_2->setTitle(tr("Line rate"));
    textLabelLineRateTx->setText(tr("Upstream"));
    textLabelLineRateRx->setText(tr("Downstream"));
    textLabelDSLLineRateTx->setText(tr("Kb/s"));
    textLabelDSLLineRateRx->setText(tr("Kb/s"));
    buttonGroup4->setTitle(tr("Session traffic counters"));
    textLabel1_3->setText(tr("Transmitted"));
    textLabelTotalBytesSent->setText(tr("KByte(s)"));
    textLabel1->setText(tr("Received:"));
    textLabelTotalBytesReceived->setText(tr("KByte(s)"));
    setTab(DSLTab, tr("ADSL"));

    groupUsbStatus->setTitle(tr("USB status"));
    textLabelUsbWarning->setText(QString());
    textLabelUSBError->setText(QString());
    buttonGroupUSB->setTitle(tr("USB information"));
    usbModeLabel->setText(tr("USB mode"));
    usbModeInfo->setText(QString());
    usbDataMode->setText(tr("USB data mode"));
    usbDataModeInfo->setText(QString());
    usbModeDescription->setText(QString());
    usbModeIcon->setText(QString());
    usbDataModeDescription->setText(QString());
    usbDataModeIcon->setText(QString());
    setTab(USBTab, tr("USB"));

    propertyList->setHeaderLabels(QStringList() << tr("Property") << tr("Value"));
    buttonRefresh->setText(tr("Re&fresh"));
    buttonRefresh->setShortcut(QKeySequence(tr("Alt+F")));
    buttonSave->setText(tr("&Save"));
    buttonSave->setShortcut(QKeySequence(tr("Alt+S")));
    setTab(AdvancedTab, tr("Advanced"));

    versionList->setHeaderLabels(QStringList() << tr("File") << tr("Version"));
    setTab(VersionTab, tr("Version"));
}
