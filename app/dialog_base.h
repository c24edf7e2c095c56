#pragma once
// The base of the program's modal forms: a content area over a bottom panel of buttons. OK runs
// the form's validation and closes it as accepted only when that passes; Cancel, Esc and the
// close box reject. Tests prime a form, set its widgets, call OKBtnClick and read it back,
// without exec().

#include <QDialog>
#include <QPushButton>

class TButtonBarDialog : public QDialog {
    Q_OBJECT

public:
    enum class TButton { OK, Default, Help, Cancel };
    enum class TPlacement { Screen, Owner };

    // The buttons appear left to right in the given order; OK is the default button and Cancel
    // answers Esc.
    TButtonBarDialog(QWidget* owner, int width, int height, std::initializer_list<TButton> buttons,
                     TPlacement placement);

    // The panel above the buttons that holds the form's controls.
    QWidget* Content() const { return FContent; }
    QPushButton* OKBtn() const { return FOK; }
    QPushButton* DefaultBtn() const { return FDefault; }
    QPushButton* HelpBtn() const { return FHelp; }
    QPushButton* CancelBtn() const { return FCancel; }

    // The topic of Help and of F1 (F1 in a part with a context of its own shows that one).
    void SetHelpContext(int context);
    int HelpContext() const { return FHelpContext; }

    static constexpr int ButtonPanelHeight = 64;

public slots:
    // Accepts when Validate() passes; otherwise the form stays open.
    virtual void OKBtnClick();
    virtual void DefaultBtnClick() {}
    void HelpBtnClick();

protected:
    // Checks the controls before the form closes as OK; shows its own message when refusing.
    virtual bool Validate() { return true; }
    void showEvent(QShowEvent* event) override;

private:
    QWidget* FContent;
    QPushButton* FOK = nullptr;
    QPushButton* FDefault = nullptr;
    QPushButton* FHelp = nullptr;
    QPushButton* FCancel = nullptr;
    int FHelpContext = 0;
    TPlacement FPlacement;
};

// Labels and simple widgets placed at fixed positions, as the forms are laid out.
class QLabel;
QLabel* PlaceLabel(QWidget* parent, const QString& text, int x, int y, int width = -1,
                   int height = -1);
