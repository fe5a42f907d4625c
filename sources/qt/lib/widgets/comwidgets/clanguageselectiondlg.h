#pragma once

#include "sources/qt/lib/widgets/comwidgets/cdialog.h"

#include <QMap>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;

// The dialog in which the user picks the program language from a list of
// codes. Children (object names): "iconPixmap", "message", "btnOK",
// "btnCancel", "langList".
class CLanguageSelectionDlg : public CDialog
{
    Q_OBJECT
public:
    explicit CLanguageSelectionDlg(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false);
    ~CLanguageSelectionDlg() override;

    // One entry per code: its built-in name (languageName), else the name
    // the table gives; a code with neither adds no entry. The user's
    // language, else "en", is preselected.
    void setLanguages(const QStringList& codes, const QMap<QString, QString>& table);
    void setIconPixmap(const QPixmap& pixmap);
    // The code chosen by btnOK_clicked().
    QString language() const { return m_language; }

    // The colour of the dialog and its labels: RGB 236, 233, 216.
    static QColor backgroundColor();

public slots:
    // Takes the code of the current entry and accepts the dialog.
    virtual void btnOK_clicked();

private:
    QString m_language;
    QStringList m_codes;
    QMap<QString, QString> m_table;
    QLabel* m_iconPixmap = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QComboBox* m_langList = nullptr;
};
