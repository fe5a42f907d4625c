#pragma once

#include "sources/qt/lib/widgets/comwidgets/cwidget.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QShortcut;
class CNavigationPane;
class CWizardPage;

// Base of step-by-step dialogs whose order of pages is a state machine: each
// time the user presses Next (Back) the wizard asks the subclass for the page
// after (before) the current one. The wizard owns the frame around the pages:
// the Back, Next, Finish, Cancel and Help buttons, a logo, the accelerators
// Alt+Left and Alt+Right, an optional navigation pane listing the steps, and
// the colours of its pages.
//
// The close button of the window stands for the close command of the
// Windows system menu: while the current page does not enable Cancel, a
// close asked for by the window system (title bar, window manager keys) is
// refused.
class CFsmWizard : public CWidget
{
    Q_OBJECT
public:
    enum { MinimumButtonWidth = 80, MinimumButtonHeight = 25, PageStretch = 10 };

    explicit CFsmWizard(QWidget* parent = nullptr, const char* name = nullptr);
    ~CFsmWizard() override;

    // Makes page the current page (nothing when it already is). An interior
    // page takes the wizard's page and header colours; the old page emits
    // killActive() and the new one setActive(). Then the buttons follow the
    // new page. A null page leaves no page current.
    virtual void showPage(CWizardPage* page);
    CWizardPage* currentPage() const;
    // The buttons from the current page's properties (enabled states, texts;
    // Finish takes the place of Next when the page enables finish).
    virtual void updateButtons();

    // Given the current page, a subclass shows the page that follows
    // (precedes) it with showPage() and returns it, or returns null to stay.
    virtual CWizardPage* nextPage(CWizardPage* current) = 0;
    virtual CWizardPage* previousPage(CWizardPage* current) = 0;
    // Asked before the wizard closes without finishing; true lets it close.
    virtual bool confirmCancel();

    // The logo shows the pixmap; a null pixmap hides it.
    virtual void setLogo(const QPixmap& pixmap);
    // Keeps and applies a fixed size.
    virtual void setWizardSize(int width, int height);
    QSize wizardSize() const { return m_wizardSize; }

    // Button controls. Cancel also enables or disables the close command of
    // the window and decides what Escape does.
    void setBackEnabled(bool on);
    void setNextEnabled(bool on);
    void setCancelEnabled(bool on);
    void setHelpEnabled(bool on);
    void setHelpVisible(bool on);
    bool isCancelEnabled() const { return m_cancelEnabled; }
    bool isCloseCommandEnabled() const { return m_closeCommandEnabled; }

    QPushButton* backButton() const { return m_back; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* finishButton() const { return m_finish; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* helpButton() const { return m_help; }
    QLabel* logoLabel() const { return m_logo; }
    QShortcut* backShortcut() const { return m_backShortcut; }
    QShortcut* nextShortcut() const { return m_nextShortcut; }

    // Colours: the window colour is applied at once, the page and header
    // colours when an interior page is shown.
    void setColors(const QColor& window, const QColor& page, const QColor& header);
    QColor windowColor() const { return m_windowColor; }
    QColor pageColor() const { return m_pageColor; }
    QColor headerColor() const { return m_headerColor; }

    // Closing through the window without asking confirmCancel() (Cancel still
    // asks).
    void setCloseWithoutConfirmation(bool on) { m_closeWithoutConfirmation = on; }
    bool closeWithoutConfirmation() const { return m_closeWithoutConfirmation; }
    bool isFinished() const { return m_finished; }

    // The navigation pane: shown with the states (the pane's entry format),
    // created when there is none; removed and deleted again.
    void showNavigationPane(const QStringList& states);
    void removeNavigationPane();
    CNavigationPane* navigationPane() const;
    void setNavigationPaneWidth(int width);
    int navigationPaneWidth() const { return m_paneWidth; }
    void setNavigationSpacingMode(const QString& mode);
    void setNavigationLabelFrame(const QString& shape, const QString& shadow, int lineWidth);
    void setNavigationLabelPixmap(const QPixmap& pixmap);
    void setNavigationColors(const QColor& pane, const QColor& progressBar, const QColor& progressBackground);
    void setNavigationState(int index);
    void setNavigationProgress(int value);

    // Posts a layout hint, then sets the font. (Hides QWidget::setFont.)
    virtual void setFont(const QFont& font);
    void setVisible(bool visible) override;

signals:
    void helpClicked();

public slots:
    void slotBack();
    void slotNext();
    void slotHelp();
    void slotFinish();
    void slotCancel();

protected:
    // A push button of the wizard that gains the focus becomes the default
    // button, and stops being it when it loses the focus.
    bool eventFilter(QObject* object, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* makeButton(const char* name, const QString& text);
    void layOut();
    bool hasCurrent() const;

    QPointer<CWizardPage> m_current;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_help = nullptr;
    QString m_textBack;
    QString m_textNext;
    QString m_textFinish;
    QString m_textCancel;
    QString m_textHelp;
    QLabel* m_logo = nullptr;
    QFrame* m_separator = nullptr;
    QShortcut* m_backShortcut = nullptr;
    QShortcut* m_nextShortcut = nullptr;
    QBoxLayout* m_pageRegion = nullptr;
    QBoxLayout* m_navLayout = nullptr;
    QBoxLayout* m_topLayout = nullptr;

    QPointer<CNavigationPane> m_pane;
    int m_paneWidth = 200;
    QString m_paneSpacing;
    QString m_paneFrameShape;
    QString m_paneFrameShadow;
    int m_paneLineWidth = 1;
    QPixmap m_paneLabelPixmap;
    QColor m_paneColor;
    QColor m_paneBarColor;
    QColor m_paneBarBackground;

    QColor m_windowColor;
    QColor m_pageColor;
    QColor m_headerColor;
    QSize m_wizardSize;

    bool m_finished = false;
    bool m_cancelPressed = false;
    bool m_closeWithoutConfirmation = false;
    bool m_cancelEnabled = true;
    bool m_closeCommandEnabled = true;
    bool m_helpVisible = true;
};
