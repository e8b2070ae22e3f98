// The reference-counted object model: 16-byte interface identifiers, the base
// interface every interface starts with, a counting base class for objects that
// implement interfaces, and the owning pointer CRefPtr. Reference counts are plain
// integers: an object and its references belong to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/new_exception.h"
#include "streams/result_codes.h"

// An interface identifier in the usual GUID layout.
struct InterfaceId {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

inline bool operator==(const InterfaceId& a, const InterfaceId& b) {
  return std::memcmp(&a, &b, sizeof(InterfaceId)) == 0;
}

// Identifiers of this system all share the prefix {23170F69-40C1-278A-0000-00xxyyzz0000}:
// group, interface and variant fill the last three non-zero bytes.
constexpr InterfaceId MakeInterfaceId(uint8_t group, uint8_t id, uint8_t variant) {
  return InterfaceId{0x23170F69, 0x40C1, 0x278A, {0, 0, 0, group, 0, id, variant, 0}};
}

// The program holds its objects by their concrete classes and never asks one for
// another face; QueryInterface is answered because every object of the model
// must answer it.
struct IUnknown {
  virtual HRESULT QueryInterface(const InterfaceId& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;  // objects are destroyed through Release only
};

// Implements the base operations for a class that derives from Interfaces...;
// the first interface is the primary one. QueryInterface answers nothing unless
// the class overrides it with AnswerQuery and its own identifier list.
template <class... Interfaces>
class CUnknownImpl : public Interfaces... {
 public:
  CUnknownImpl() = default;
  CUnknownImpl(const CUnknownImpl&) = delete;
  CUnknownImpl& operator=(const CUnknownImpl&) = delete;

  // Objects are allocated like everything else of this system: a failure raises CNewException.
  static void* operator new(size_t size) {
    if (void* block = std::malloc(size)) return block;
    throw CNewException();
  }
  static void operator delete(void* block) { std::free(block); }

  HRESULT QueryInterface(const InterfaceId&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return ++refCount_; }
  uint32_t Release() override {
    if (--refCount_ != 0) return refCount_;
    delete this;
    return 0;
  }
  virtual ~CUnknownImpl() = default;

 protected:
  struct InterfaceEntry {
    const InterfaceId& iid;
    void* face;
  };
  // Returns the face of the first entry whose identifier equals iid, in order,
  // with a reference added; E_NOINTERFACE and *object untouched when none does.
  HRESULT AnswerQuery(const InterfaceId& iid, void** object, std::initializer_list<InterfaceEntry> entries) {
    for (const InterfaceEntry& entry : entries) {
      if (entry.iid == iid) {
        *object = entry.face;
        AddRef();
        return S_OK;
      }
    }
    return E_NOINTERFACE;
  }

 private:
  uint32_t refCount_ = 0;
};

// Holds one reference on an interface pointer (or null).
template <class T>
class CRefPtr {
 public:
  CRefPtr() = default;
  CRefPtr(T* p) : p_(p) {  // NOLINT: implicit, so a new object can be handed over directly
    if (p_) p_->AddRef();
  }
  CRefPtr(const CRefPtr& other) : CRefPtr(other.p_) {}
  ~CRefPtr() { Reset(); }

  CRefPtr& operator=(T* p) {
    if (p) p->AddRef();
    if (p_) p_->Release();
    p_ = p;
    return *this;
  }
  CRefPtr& operator=(const CRefPtr& other) { return *this = other.p_; }

  void Reset() {
    if (p_) {
      T* held = p_;
      p_ = nullptr;
      held->Release();
    }
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  operator T*() const { return p_; }  // NOLINT: passes the held pointer by its static type

 private:
  T* p_ = nullptr;
};
