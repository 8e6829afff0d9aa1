// A status bar of fixed-width text panels, laid out left to right.
#pragma once

#include <QWidget>
#include <vector>

class QLabel;

class TStatusBar : public QWidget
{
    Q_OBJECT
public:
    TStatusBar(const std::vector<int> &panelWidths, QWidget *parent = nullptr);

    int PanelCount() const { return static_cast<int>(panels_.size()); }
    // Out-of-range panels are ignored and read empty.
    void SetPanelText(int panel, const QString &text);
    QString PanelText(int panel) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Place();

    std::vector<int> widths_;
    std::vector<QLabel *> panels_; // children
};
