#pragma once

#include <QObject>

class CDiagnosticsDlgImpl;

// Fills the ADSL page of the main window: the synchronisation mode with its
// description, the upstream and downstream line rates and the session traffic
// counters. It owns no widgets and keeps no state beyond their texts.
class CKdslTab : public QObject
{
    Q_OBJECT
public:
    // Bytes carried by one ATM cell.
    static constexpr unsigned CellSize = 53;

    explicit CKdslTab(CDiagnosticsDlgImpl* dialog);
    ~CKdslTab() override;

    // The page has no configurable pictures.
    void loadImages();
    void init();
    // The page's default texts.
    void reset();
    // Makes the page's labels big enough for every text they may show.
    void reserveRoom();

    // The mode's name and description for the current board type.
    void setMode(const int& mode);
    // Line rates in bit/s, shown in kbit/s.
    void setLineRates(const unsigned& upstream, const unsigned& downstream);
    // The service's cumulative cell counters, shown in kilobytes.
    void setCounters(const unsigned& sentCells, const unsigned& receivedCells);

private:
    CDiagnosticsDlgImpl* m_dialog;
};
