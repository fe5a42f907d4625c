/*
 * Writes the ADSL page's label texts from values the caller passes in. Line rates arrive in bit/s
 * and are shown in kbit/s. Cell counters are turned into kilobytes at 53 bytes per cell. reset()
 * puts the placeholder texts back; init() does only that. reserveRoom() hands each label its
 * placeholder together with the widest text it could show.
 */
#include "app/diagnostics/ckdsltab.h"

#include "app/diagnostics/cdiagnosticsdlgimpl.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStringList>

#include <limits>

namespace {

// cells x 53 / 1024, in 64 bits so that no counter value can overflow.
quint64 kilobytes(unsigned cells)
{
    // Multiplies before dividing so small counts keep their precision; for example, 2048 cells
    // gives 2048 × 53 / 1024 = 106 kilobytes.
    return quint64(cells) * CKdslTab::CellSize / 1024;
}

} // namespace

CKdslTab::CKdslTab(CDiagnosticsDlgImpl* dialog)
    : m_dialog(dialog)
{
}

CKdslTab::~CKdslTab() = default;

void CKdslTab::loadImages()
{
}

void CKdslTab::init()
{
    reset();
}

void CKdslTab::reserveRoom()
{
    QStringList descriptions{tr("Description")};
    // Offers the heading followed by every mode description, so the label is sized for the longest
    // of them.
    for (const QString& description : CDiagnosticsDlgImpl::adslModeDescriptions())
        descriptions << tr("Description\n\n%1").arg(description);
    CDiagnosticsDialog::reserveRoom(m_dialog->textLabelDSLModeDescr, descriptions);
    // The largest numbers the counters and rates can show.
    const unsigned most = std::numeric_limits<unsigned>::max();
    for (QLabel* label : {m_dialog->textLabelTotalBytesSent, m_dialog->textLabelTotalBytesReceived})
        CDiagnosticsDialog::reserveRoom(label, {tr("KByte(s)"), tr("%1 kilobyte(s)").arg(kilobytes(most))});
    for (QLabel* label : {m_dialog->textLabelDSLLineRateTx, m_dialog->textLabelDSLLineRateRx})
        CDiagnosticsDialog::reserveRoom(label, {tr("Kb/s"), tr("%1 Kb/s").arg(most / 1000)});
}

void CKdslTab::reset()
{
    m_dialog->textLabelTotalBytesReceived->setText(tr("KByte(s)"));
    m_dialog->textLabelTotalBytesSent->setText(tr("KByte(s)"));
    m_dialog->textLabelDSLMode->setText(tr("Mode"));
    m_dialog->textLabelDSLModeDescr->setText(tr("Description"));
    m_dialog->textLabelDSLLineRateTx->setText(tr("Kb/s"));
    m_dialog->textLabelDSLLineRateRx->setText(tr("Kb/s"));
}

void CKdslTab::setMode(const int& mode)
{
    QString name;
    QString description;
    m_dialog->adslModeText(mode, name, description);
    m_dialog->textLabelDSLMode->setText(tr("Mode %1").arg(name));
    // An empty description clears the label entirely rather than leaving a bare "Description"
    // heading.
    if (!description.isEmpty())
        m_dialog->textLabelDSLModeDescr->setText(tr("Description\n\n%1").arg(description));
    else
        m_dialog->textLabelDSLModeDescr->setText(QString());
}

void CKdslTab::setLineRates(const unsigned& upstream, const unsigned& downstream)
{
    // Integer division truncates; for example, 1,536,999 bit/s shows as 1536 Kb/s.
    m_dialog->textLabelDSLLineRateTx->setText(tr("%1 Kb/s").arg(upstream / 1000));
    m_dialog->textLabelDSLLineRateRx->setText(tr("%1 Kb/s").arg(downstream / 1000));
}

void CKdslTab::setCounters(const unsigned& sentCells, const unsigned& receivedCells)
{
    m_dialog->textLabelTotalBytesReceived->setText(tr("%1 kilobyte(s)").arg(kilobytes(receivedCells)));
    m_dialog->textLabelTotalBytesSent->setText(tr("%1 kilobyte(s)").arg(kilobytes(sentCells)));
}
