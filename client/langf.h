// The language dialog, and the loading and applying of a language.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <string>

class QLabel;

// The language file: "languages.ini" in the program's folder.
std::string LanguageFilePath();

// Fills LangStrings with the section Name of the language file, read afresh,
// or with the built-in English texts (LanguageName becomes "english"); ends
// with ShowScannerStatus.
void LoadLanguage(const std::string &Name);
// Loads Name, stores it as "Language" as it was asked for, and sets the texts
// of every window that exists.
void ApplyLanguage(const std::string &Name);

// A drop-down box that tells when its list closes, picked or not.
class TDropDownBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
    void hidePopup() override;

signals:
    void closedUp();

private:
    bool dropped_ = false;
};

class TLanguageF : public QDialog
{
    Q_OBJECT
public:
    // Centred on parent (the main window) whenever it is shown.
    explicit TLanguageF(QWidget *parent = nullptr);
    ~TLanguageF() override;

    QLabel *Label1;
    TDropDownBox *ComboBox1;

    void FormShow();
    void ComboBox1Change();
    void ComboBox1CloseUp();

protected:
    void showEvent(QShowEvent *event) override;
};

namespace client {
extern TLanguageF *LanguageF; // the dialog while it exists
} // namespace client
