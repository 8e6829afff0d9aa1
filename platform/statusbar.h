// A status bar of fixed-width text panels, laid out left to right; the last
// one may reach the right edge.
#pragma once

#include <QWidget>
#include <vector>

class QLabel;

class TStatusBar : public QWidget
{
    Q_OBJECT
public:
    enum class LastPanel
    {
        KeepsWidth,
        ReachesEdge
    };
    TStatusBar(const std::vector<int> &panelWidths, QWidget *parent = nullptr,
               LastPanel last = LastPanel::KeepsWidth);

    int PanelCount() const { return static_cast<int>(panels_.size()); }
    // Out-of-range panels are ignored and read empty.
    void SetPanelText(int panel, const QString &text);
    QString PanelText(int panel) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Place();

    std::vector<int> widths_;
    LastPanel last_;
    std::vector<QLabel *> panels_; // children
};
