#pragma once
// The editor's undo framework: recorders (processors) keep the data of their own steps, the
// manager keeps only the order of the steps and which processor recorded each.

#include <cstddef>
#include <cstdint>
#include <vector>

// A participant of the history. Participants are members of the window and are never deleted
// through this interface.
class TUndoBase {
public:
    virtual ~TUndoBase() = default;
    virtual bool CanUndo() const = 0;
    virtual bool CanRedo() const = 0;
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    virtual bool IsUndoInFocus() { return true; }
    virtual bool IsRedoInFocus() { return true; }
    virtual void FocusUndo() {}
    virtual void FocusRedo() {}
};

// A participant that reports finished steps to a listener (the window's manager).
class TUndoProcessor : public TUndoBase {
public:
    explicit TUndoProcessor(TUndoProcessor* listener = nullptr) : Listener(listener) {}

    // Passes the source on to the listener; overridden by the manager, which records it.
    virtual void Notify(TUndoProcessor* source) { ForwardToListener(source); }

    // The base forwarding, callable without virtual dispatch (a stack reporting its own
    // step must never end up in its own override).
    void ForwardToListener(TUndoProcessor* source) {
        if (Listener) Listener->Notify(source);
    }

    TUndoProcessor* Listener;
};

// A separator-delimited history of entries of type T. T provides `static T Separator()` and
// `bool IsSeparator() const` (an entry whose first field is zero).
template <class T> class TUndoStack : public TUndoProcessor {
public:
    static inline const T SeparatorEntry = T::Separator();

    explicit TUndoStack(TUndoProcessor* listener = nullptr) : TUndoProcessor(listener) {
        PushEntry(SeparatorEntry);
    }

    bool CanUndo() const override { return FCurrent != 0 && FEntries[FCurrent].IsSeparator(); }
    bool CanRedo() const override {
        return FCurrent + 1 != FEntries.size() && FEntries[FCurrent].IsSeparator();
    }

    void Clear() {
        FEntries.clear();
        FCurrent = 0;
        FGroupOpen = false;
        FAppended = 0;
        PushEntry(SeparatorEntry);
    }

    // Appends an entry and makes it current; a separator after a separator is dropped. Inside
    // a group the first real entry drops the redo tail first, so a group that records nothing
    // leaves the redo tail (and the manager's matching entry) untouched.
    void PushEntry(const T& e) {
        if (!FEntries.empty() && e.IsSeparator() && FEntries[FCurrent].IsSeparator()) return;
        if (FGroupOpen && !e.IsSeparator()) {
            if (FAppended == 0) TruncateRedo();
            ++FAppended;
        }
        FEntries.push_back(e);
        FCurrent = FEntries.size() - 1;
    }

    void TruncateRedo() {
        if (FCurrent + 1 < FEntries.size())
            FEntries.erase(FEntries.begin() + FCurrent + 1, FEntries.end());
    }

    void BeginGroup() {
        FGroupOpen = true;
        FAppended = 0;
    }

    void EndGroup() {
        bool recorded = FGroupOpen && FAppended > 0;
        FGroupOpen = false;
        FAppended = 0;
        if (!recorded) return;
        ForwardToListener(this);
        FCurrent = FEntries.size() - 1;
        PushEntry(SeparatorEntry);
    }

    const std::vector<T>& GetEntries() const { return FEntries; }
    std::size_t GetCurrent() const { return FCurrent; }

protected:
    // Undoes the step before the current separator, last entry first; current ends on the
    // separator that opens the step.
    template <class F> void UndoWalk(F&& action) {
        if (!CanUndo()) return;
        for (;;) {
            --FCurrent;
            if (FEntries[FCurrent].IsSeparator()) break;
            action(FEntries[FCurrent]);
        }
    }

    // Redoes the step after the current separator in recording order; current ends on the
    // separator that closes the step.
    template <class F> void RedoWalk(F&& action) {
        if (!CanRedo()) return;
        for (;;) {
            ++FCurrent;
            if (FEntries[FCurrent].IsSeparator()) break;
            action(FEntries[FCurrent]);
        }
    }

    // The step the next Undo (Redo) would walk, without moving: index range [first, last].
    template <class F> bool ForEachInUndoStep(F&& visit) const {
        if (!CanUndo()) return false;
        for (std::size_t i = FCurrent; i-- > 0;) {
            if (FEntries[i].IsSeparator()) break;
            if (!visit(FEntries[i])) return false;
        }
        return true;
    }
    template <class F> bool ForEachInRedoStep(F&& visit) const {
        if (!CanRedo()) return false;
        for (std::size_t i = FCurrent + 1; i < FEntries.size(); ++i) {
            if (FEntries[i].IsSeparator()) break;
            if (!visit(FEntries[i])) return false;
        }
        return true;
    }

    std::vector<T> FEntries;
    std::size_t FCurrent = 0;

private:
    bool FGroupOpen = false;
    std::size_t FAppended = 0;
};

// The manager's entry: the processor that recorded one step; null is the separator.
struct TUndoManagerEntry {
    TUndoBase* Processor = nullptr;
    static TUndoManagerEntry Separator() { return {}; }
    bool IsSeparator() const { return Processor == nullptr; }
};

// The bar processor's entry: kind 0 separator, 1 bar inserted, 2 bar removed, 3 bar changed.
struct TBarRecord {
    struct Bar {
        uint32_t Position = 0;
        int32_t Number = 0;
        int32_t Beats = 4;
        bool operator==(const Bar&) const = default;
    };
    uint8_t Kind = 0;
    Bar OldBar;
    Bar NewBar;
    static TBarRecord Separator() { return {}; }
    bool IsSeparator() const { return Kind == 0; }
};

// The editor-wide history: each step names the one processor that recorded it.
class TUndoManager : public TUndoStack<TUndoManagerEntry> {
public:
    TUndoManager() : TUndoStack(nullptr) {}

    void Notify(TUndoProcessor* source) override;
    void Undo() override;
    void Redo() override;
    bool IsUndoInFocus() override;
    bool IsRedoInFocus() override;
    void FocusUndo() override;
    void FocusRedo() override;
};
