#pragma once

// Reference-counted owner of documents, note containers and records.
//
// TPtr is a thin handle over std::shared_ptr: copies share the object, the last
// one destroys it through its virtual destructor, and a TPtr<Derived> converts
// to a TPtr of any base.  Identity is the object: two TPtrs are equal when they
// hold the same object, whatever static type they see it through.
//
// The stream encoding of a TPtr field (WritePtr / ReadPtr) lives in
// core/serial.h, which this header includes at its end so that either header
// gives both.

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

template <class T> class TPtr {
public:
    using element_type = T;

    TPtr() noexcept = default;
    TPtr(std::nullptr_t) noexcept {}
    explicit TPtr(std::shared_ptr<T> p) noexcept : FPtr(std::move(p)) {}

    // Upcast: a TPtr<Derived> shares its object and count with a TPtr<Base>.
    template <class U>
    requires std::is_convertible_v<U*, T*> TPtr(const TPtr<U>& other)
    noexcept : FPtr(other.Shared()) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> TPtr(TPtr<U>&& other)
    noexcept : FPtr(std::move(other).TakeShared()) {}

    TPtr(const TPtr&) noexcept = default;
    TPtr(TPtr&&) noexcept = default;
    TPtr& operator=(const TPtr&) noexcept = default; // self-assignment keeps the object
    TPtr& operator=(TPtr&&) noexcept = default;
    ~TPtr() = default;

    // A new T made with its default constructor; what was held before is released.
    void Create() { FPtr = std::make_shared<T>(); }

    // A new T made from constructor arguments (for types that take some).
    template <class... A> static TPtr Make(A&&... args) {
        return TPtr(std::make_shared<T>(std::forward<A>(args)...));
    }

    // Drops this holder's reference; the pointer becomes null.
    void Release() noexcept { FPtr.reset(); }

    T* get() const noexcept { return FPtr.get(); }
    T* operator->() const noexcept { return FPtr.get(); }
    T& operator*() const noexcept { return *FPtr; }
    explicit operator bool() const noexcept { return static_cast<bool>(FPtr); }
    bool IsNull() const noexcept { return !FPtr; }

    // Number of holders of the object (0 for a null pointer).
    long UseCount() const noexcept { return FPtr.use_count(); }

    // Down- or cross-cast; null when the object is not a U.
    template <class U> TPtr<U> DynamicCast() const {
        return TPtr<U>(std::dynamic_pointer_cast<U>(FPtr));
    }

    const std::shared_ptr<T>& Shared() const& noexcept { return FPtr; }
    std::shared_ptr<T> TakeShared() && noexcept { return std::move(FPtr); }

    // True when both hold the same object (or both are null).
    template <class U> bool SameObject(const TPtr<U>& other) const noexcept {
        return !FPtr.owner_before(other.Shared()) && !other.Shared().owner_before(FPtr) &&
               (FPtr == nullptr) == (other.Shared() == nullptr);
    }

    template <class U> friend bool operator==(const TPtr& a, const TPtr<U>& b) noexcept {
        return a.SameObject(b);
    }
    friend bool operator==(const TPtr& a, std::nullptr_t) noexcept { return !a.FPtr; }

private:
    std::shared_ptr<T> FPtr;
};

#include "core/serial.h"
