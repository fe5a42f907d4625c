#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QColor;
class QFrame;
class QLabel;
class CFsmWizard;
class CPropertyObject;

// A page of a CFsmWizard. Besides its own widgets it carries what the wizard
// reads when the page becomes current: title and subtitle, the enabled state
// and texts of the wizard's buttons, and an image. The wizard emits the
// page's signals on it as the user moves through the wizard.
//
// Three ready-made kinds follow: an interior page with a white header
// (title, subtitle, icon), a welcome page with a background picture and a
// completion page.
class CWizardPage : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(QString subTitle READ subTitle WRITE setSubTitle)
    Q_PROPERTY(QString textButtonBack READ textButtonBack WRITE setTextButtonBack)
    Q_PROPERTY(QString textButtonNext READ textButtonNext WRITE setTextButtonNext)
    Q_PROPERTY(QString textButtonCancel READ textButtonCancel WRITE setTextButtonCancel)
    Q_PROPERTY(bool enabledBack READ enabledBack WRITE setEnabledBack)
    Q_PROPERTY(bool enabledNext READ enabledNext WRITE setEnabledNext)
    Q_PROPERTY(bool enabledFinish READ enabledFinish WRITE setEnabledFinish)
    Q_PROPERTY(bool enabledHelp READ enabledHelp WRITE setEnabledHelp)
    Q_PROPERTY(bool enabledCancel READ enabledCancel WRITE setEnabledCancel)
    Q_PROPERTY(QPixmap pixmap READ pixmap WRITE setPixmap)

public:
    enum { MinimumWidth = 500, MinimumHeight = 330 };
    // The largest file setLabelText() reads.
    enum { MaxLabelFileSize = 1024 * 1024 };

    // The page belongs to its parent when that is a CFsmWizard.
    explicit CWizardPage(QWidget* parent = nullptr, const char* name = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWizardPage() override;

    CFsmWizard* wizard() const;
    void setWizard(CFsmWizard* wizard);

    // The title (subtitle) label shows the text; a text holding
    // "<!--empty-->" hides the label instead. Read back from the label.
    virtual void setTitle(const QString& text);
    virtual void setSubTitle(const QString& text);
    QString title() const;
    QString subTitle() const;
    // The image label shows the image and is shown; a null image hides it.
    virtual void setPixmap(const QPixmap& pixmap);
    QPixmap pixmap() const;

    // Puts text (kind other than "file") or the contents of the file named by
    // text (kind "file": lines joined without line breaks, translatable parts
    // translated) into the label as rich text. false without a label or for a
    // file that cannot be read (missing, not a regular file, larger than
    // MaxLabelFileSize); true at once when text equals previous.
    virtual bool setLabelText(QLabel* label, const QString& kind, const QString& text,
                              const QString& previous);
    // The minimum sizes of the widgets below the page from their contents.
    virtual void adjustLayout();

    // A page keeps its size whatever is asked; the page kinds fit their
    // header to it. (Hides QWidget::resize, which is not virtual.)
    virtual void resize(int width, int height);
    void resize(const QSize& size) { resize(size.width(), size.height()); }

    QString textButtonBack() const { return m_textBack; }
    QString textButtonNext() const { return m_textNext; }
    QString textButtonCancel() const { return m_textCancel; }
    void setTextButtonBack(const QString& text) { m_textBack = text; }
    void setTextButtonNext(const QString& text) { m_textNext = text; }
    void setTextButtonCancel(const QString& text) { m_textCancel = text; }

    // Writing a flag makes the page's wizard update its buttons.
    bool enabledBack() const { return m_enabledBack; }
    bool enabledNext() const { return m_enabledNext; }
    bool enabledFinish() const { return m_enabledFinish; }
    bool enabledHelp() const { return m_enabledHelp; }
    bool enabledCancel() const { return m_enabledCancel; }
    void setEnabledBack(bool on);
    void setEnabledNext(bool on);
    void setEnabledFinish(bool on);
    void setEnabledHelp(bool on);
    void setEnabledCancel(bool on);

    // A new object, owned by the caller, holding the text of every line edit
    // below the page whose text is not empty, as a data field under the line
    // edit's object name.
    CPropertyObject* lineEditValues() const;

    // The text with every tr("...") part replaced by its translation in the
    // context "configuration" (entities in the part decoded first).
    static QString translateParts(const QString& text);

    QFrame* headerFrame() const { return m_headerFrame; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* subTitleLabel() const { return m_subTitleLabel; }
    QLabel* imageLabel() const { return m_imageLabel; }
    QLabel* backgroundLabel() const { return m_backgroundLabel; }

signals:
    void helpClicked();
    void wizardCanceled();
    void wizardNext();
    void wizardBack();
    void wizardFinish();
    void setActive();
    void killActive();

public slots:
    // The wizard's slotNext(), slotBack() and slotFinish().
    void pageNext();
    void pageBack();
    void pageFinish();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Sets the flags without asking the wizard (constructors).
    void initFlags(bool back, bool next, bool finish, bool help, bool cancel);

    // The widgets that the page kinds create (none in a plain page).
    QFrame* m_headerFrame = nullptr;
    QFrame* m_titleFrame = nullptr;
    QFrame* m_subTitleFrame = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_subTitleLabel = nullptr;
    QLabel* m_imageLabel = nullptr;
    QLabel* m_backgroundLabel = nullptr;

private:
    void flagChanged();

    QPointer<CFsmWizard> m_wizard;
    QString m_title;
    QString m_subTitle;
    QString m_textBack;
    QString m_textNext;
    QString m_textCancel;
    bool m_enabledBack = false;
    bool m_enabledNext = false;
    bool m_enabledFinish = false;
    bool m_enabledHelp = false;
    bool m_enabledCancel = false;
};

// An interior page: a white header with title, subtitle and icon over the
// page's content.
class CWizardPageInterior : public CWizardPage
{
    Q_OBJECT
public:
    explicit CWizardPageInterior(QWidget* parent = nullptr, const char* name = nullptr,
                                 Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWizardPageInterior() override;

    // The widget becomes a child of the page at (0, 60), below the header;
    // it is not shown.
    virtual void setContent(QWidget* widget);
    // The wizard's colours: a palette of the page colour with the header
    // colour as base on the page and everything below it; the header colour
    // behind the header, its frames and labels.
    void setColors(const QColor& page, const QColor& header);

    // Also makes the header as wide as the page.
    void resize(int width, int height) override;
    using CWizardPage::resize;
};

// A welcome page: white, with the picture "background.png" behind it.
class CWizardPageWelcome : public CWizardPage
{
    Q_OBJECT
public:
    explicit CWizardPageWelcome(QWidget* parent = nullptr, const char* name = nullptr,
                                Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWizardPageWelcome() override;

    // Also makes a header, when there is one, as wide as the page less 10.
    void resize(int width, int height) override;
    using CWizardPage::resize;
};

// A completion page: a welcome page that also offers Back and Finish.
class CWizardPageCompletion : public CWizardPageWelcome
{
    Q_OBJECT
public:
    explicit CWizardPageCompletion(QWidget* parent = nullptr, const char* name = nullptr,
                                   Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWizardPageCompletion() override;
};
