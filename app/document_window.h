#pragma once

// The base of every document window: a QMainWindow (flag Qt::Widget, so a window can have its
// own tool bars, docks and status bar) that sits in a QMdiSubWindow of the main window.
//
// It shares the document, keeps the document's back pointer, is captioned with the document's
// title, adds its path to the recent files, lists the document in the open-document registry
// and carries the save protocol as virtual operations. The registry entry stays until the
// window really closes (close accepted, or destroyed), never only because the question said so.

#include <QList>
#include <QMainWindow>
#include <string>
#include <vector>

#include "core/document.h"
#include "core/shared_ptr.h"
#include "platform/qt/user_prompts.h"

class QMdiArea;
class QMdiSubWindow;
class QMenu;

class TMDIChild : public QMainWindow, public TDocumentWindow {
    Q_OBJECT
public:
    // Shares the document, sets its back pointer, takes its title as caption, adds its path to
    // the recent files, then registers it.
    explicit TMDIChild(const TPtr<TWinData>& document, QWidget* parent = nullptr);
    ~TMDIChild() override;

    // The document while the window is initialised; the shared empty pointer before and after
    // (events that arrive during construction or destruction see no document).
    const TPtr<TWinData>& Document() const;
    bool IsInited() const { return FInited; }
    void AttachDocument();

    // The save protocol. Save on a document whose path names a MIDI file runs SaveAs, so Ctrl+S
    // never overwrites the user's MIDI file with a re-export. Save to the document's own path
    // asks first (No the default) when the file there is no longer the one the window read or
    // last saved; Save As asks nothing of the kind (its dialog confirms the overwrite).
    virtual bool Save();
    virtual bool SaveAs();
    virtual bool CanSave() const { return true; }
    virtual bool HasOwnName() const { return true; }
    virtual bool CanExportMidi() const { return false; }
    virtual bool ExportMidi();
    virtual std::string DefaultFileName() const;
    // Base step: takes the path as the document's, renews the caption, adds a recent file.
    // A concrete window writes the file first and calls this for non-MIDI targets.
    virtual bool SaveToFile(const std::string& path);
    virtual bool AskToSave() const { return false; }

    // True when the window may close; asks "Save <caption> ?" as needed.
    bool QuerySaveChanges();
    // The main window's exit has asked already: the next close asks nothing.
    void SetCloseConfirmed(bool confirmed) { FCloseConfirmed = confirmed; }

    // Caption (and status tip) := the document's title.
    void UpdateCaption();

    // The save dialog's filters, default suffix and caption (the concrete window sets them).
    platform::TFileDialogOptions& SaveDialog() { return FSaveDialog; }
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int context) { FHelpContext = context; }

    // The menus this window adds to the main menu bar, after "&File", while it is active.
    virtual QList<QMenu*> MergedMenus() const { return {}; }

    // The subwindow holding this window, or null.
    QMdiSubWindow* SubWindow() const;
    // Closes the window the way the close box does (through its subwindow, with the close
    // question); true when it closed. Calling close() on this widget would leave an empty
    // subwindow behind.
    bool CloseWindow();

    // No to All as answered in the close in progress (see TCloseInProgress); it ends with that
    // close. Clearing it also drops a close a test left open.
    static bool NoToAll();
    static void SetNoToAll(bool value);

signals:
    // The caption changed (the main window's title and window list follow).
    void captionChanged(const QString& caption);
    // The window accepted its close; it goes away next.
    void windowClosing(TMDIChild* window);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Called once when the close has been accepted, before the window goes (store layouts
    // here). The document is still there.
    virtual void WindowClosing() {}

private:
    void Unregister();

    TPtr<TWinData> FDocument;
    platform::TFileDialogOptions FSaveDialog;
    int FHelpContext = 0;
    bool FInited = false;
    bool FRegistered = false;
    bool FCloseConfirmed = false;
};

// The document kind of an initialised document window (given itself or its QMdiSubWindow),
// else 0.
uint8_t DocumentKindOfWindow(const QWidget* window);
// The document window of a subwindow (or the widget itself), or null.
TMDIChild* DocumentWindowOf(QWidget* window);

// Puts the window into a new subwindow of the area (deleted when it closes) and shows it.
// With no area the window shows as a top-level window of its own (tests).
QMdiSubWindow* AddDocumentWindow(QMdiArea* area, TMDIChild* window);

// The start name of Save As: the path (or the default name) with everything from the last "."
// of its file-name part removed.
std::string SaveAsStartName(const std::string& pathOrName);
