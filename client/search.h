// The server search dialog: lists the scan servers that answer on the network.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class TNextGrid;
class QTimer;
class TNxTextColumn;

class TSearchF : public QDialog
{
    Q_OBJECT
public:
    // Centred on parent (the main window) whenever it is shown.
    static constexpr int ClientWidth = 384;
    static constexpr int ClientHeight = 178;

    explicit TSearchF(QWidget *parent = nullptr);
    ~TSearchF() override;

    TNextGrid *NextGrid1;
    TNxTextColumn *NxTextColumn1; // address
    TNxTextColumn *NxTextColumn2; // description
    QLabel *Label1;
    QProgressBar *QProgressBar1;
    QPushButton *Button1; // Select
    QPushButton *Button2; // Cancel
    QTimer *Timer1;       // probes
    QTimer *Timer2;       // the bar's steps
};

extern TSearchF *SearchF; // the dialog while it exists
