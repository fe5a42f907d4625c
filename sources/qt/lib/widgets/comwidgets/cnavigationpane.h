#pragma once

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVector>

class QBoxLayout;
class QLabel;
class CProgressBar;

// The list of a wizard's steps beside a vertical progress bar. Steps already
// done are bold, the current one bold italic, the ones to come normal. The
// steps are spread evenly, or by weight: a step of weight 2 gets about twice
// the room of a step of weight 1.
class CNavigationPane : public QFrame
{
    Q_OBJECT
public:
    enum SpacingMode { Even, Weighted };

    explicit CNavigationPane(QWidget* parent = nullptr, const char* name = nullptr,
                             Qt::WindowFlags flags = Qt::WindowFlags());
    ~CNavigationPane() override;

    // Each entry is fields separated by ';': the second is a step's name, the
    // third its weight. The translated step "Finished" (no weight) follows
    // the entries. Builds the labels and the layout anew.
    virtual void setStates(const QStringList& entries);
    // Labels before index bold, at index bold italic, after it normal.
    virtual void setCurrentState(int index);
    // The progress bar's value.
    virtual void setProgress(int value);
    virtual void createLabels();
    virtual void layoutLabels();
    virtual void applyColors();

    QStringList stateNames() const { return m_names; }
    QStringList stateWeights() const { return m_weights; }
    QVector<QLabel*> labels() const { return m_labels; }
    CProgressBar* progressBar() const { return m_progressBar; }

    // "even" or "weighted", compared without regard to case; any other text
    // leaves the mode as it is.
    void setSpacingMode(const QString& mode);
    void setSpacingMode(SpacingMode mode) { m_spacing = mode; }
    SpacingMode spacingMode() const { return m_spacing; }

    // Shape "panel" gives a panel, anything else no frame; shadow "raised" or
    // "sunken", anything else plain.
    void setLabelFrame(const QString& shape, const QString& shadow, int lineWidth);
    int labelFrameStyle() const { return m_labelFrameStyle; }
    int labelLineWidth() const { return m_labelLineWidth; }
    void setLabelPixmap(const QPixmap& pixmap);
    QPixmap labelPixmap() const { return m_labelPixmap; }

    void setPaneColor(const QColor& color);
    void setLabelColor(const QColor& color);
    void setProgressBarColor(const QColor& color);
    void setProgressBarBackground(const QColor& color);
    QColor paneColor() const { return m_paneColor; }
    QColor labelColor() const { return m_labelColor; }
    QColor progressBarColor() const { return m_barColor; }
    QColor progressBarBackground() const { return m_barBackground; }

    // show(): every label and the progress bar, then the pane.
    void setVisible(bool visible) override;

private:
    void clearLabels();
    void applyLabelBackground(QLabel* label) const;

    QStringList m_names;
    QStringList m_weights;
    QVector<QLabel*> m_labels;
    CProgressBar* m_progressBar = nullptr;
    QBoxLayout* m_interior = nullptr;
    QBoxLayout* m_states = nullptr;
    int m_labelFrameStyle = QFrame::NoFrame;
    int m_labelLineWidth = 1;
    QPixmap m_labelPixmap;
    SpacingMode m_spacing = Even;
    QColor m_paneColor;
    QColor m_labelColor;
    QColor m_barColor;
    QColor m_barBackground;
};
