/*
 * Takes coder properties into settings_ and turns an input stream into raw LZMA data through one
 * of three interchangeable back ends. Setting a property only changes settings_; the back end is
 * chosen from them at each Prepare or Code, so a change takes effect with the next of these calls.
 * Both go through SelectBackend, which keeps the held back end while the choice stays the same, so
 * Code finds what Prepare built. The compressed bytes pass through outBuffer_, which Code attaches
 * to the output stream only while it runs.
 */
#include "codec/lzma_encoder.h"

#include <algorithm>
#include <new>

#include "base/new_exception.h"
#include "codec/grouped_encoder_backend.h"
#include "codec/liblzma_encoder_backend.h"
#include "codec/own_encoder_backend.h"
#include "codec/property_block.h"
#include "codec/window_size.h"
#include "encoder/match_finder.h"

namespace {

// The window the match finder needs: the dictionary, or for an input known to be
// shorter, the next power of two that holds it (so repeated small inputs of
// similar length reuse the same tables). Never more than the dictionary.
uint32_t WindowSizeFor(uint32_t dictionarySize, const uint64_t* inSize) {
  if (!inSize || *inSize >= dictionarySize) return dictionarySize;
  uint64_t window = kMinWindowSize;
  while (window < *inSize) window <<= 1;
  // An input of 5000 bytes with a 1 MiB dictionary gives 8192. With a dictionary of 5000 and an
  // input of 4500, the doubling also reaches 8192 and is cut back to 5000.
  return static_cast<uint32_t>(std::min<uint64_t>(window, dictionarySize));
}

// The properties that are a number within a range, and the setting each sets.
struct CRangedProperty {
  uint32_t id;
  // Both bounds are inclusive.
  uint32_t low;
  uint32_t high;
  uint32_t CEncoderSettings::*setting;
};
constexpr CRangedProperty kRangedProperties[] = {
    {kPropDictSize, encoder::kMinDictionarySize, encoder::kMaxDictionarySize, &CEncoderSettings::dictionarySize},
    {kPropPosBits, 0, kMaxPosBits, &CEncoderSettings::pb},
    {kPropLiteralContextBits, 0, kMaxLiteralContextBits, &CEncoderSettings::lc},
    {kPropLiteralPosBits, 0, kMaxLiteralPosBits, &CEncoderSettings::lp},
    {kPropFastBytes, kMinFastBytes, kMaxFastBytes, &CEncoderSettings::fastBytes},
};

// Null means that the id is not a plain ranged number, and SetProperty goes on to its switch.
const CRangedProperty* RangedProperty(uint32_t id) {
  for (const CRangedProperty& property : kRangedProperties) {
    if (property.id == id) return &property;
  }
  return nullptr;
}

// The type is tested first, so ulVal is read only when the value really holds a VT_UI4.
bool InRange(const PropertyValue& value, uint32_t low, uint32_t high) {
  return value.vt == VT_UI4 && value.ulVal >= low && value.ulVal <= high;
}

// Gives the output stream back on every way out of Code.
class COutStreamAttachment {
 public:
  COutStreamAttachment(ICoderSetOutStream* coder, IWriteStream* out) : coder_(coder) { coder_->AttachOutStream(out); }
  ~COutStreamAttachment() { coder_->DetachOutStream(); }
  COutStreamAttachment(const COutStreamAttachment&) = delete;
  COutStreamAttachment& operator=(const COutStreamAttachment&) = delete;

 private:
  ICoderSetOutStream* coder_;
};

// Runs step, turning what the coding raises into its result.
template <class Step>
HRESULT ResultOfCoding(const Step& step) {
  // A failed write deep inside a back end arrives here as COutBufferException and leaves as the
  // stream's own result.
  try {
    return UnlessAllocationFails(E_OUTOFMEMORY, step);
  } catch (const COutBufferException& e) {
    return e.result;
  }
}

}  // namespace

CLzmaEncoder::CLzmaEncoder() = default;
CLzmaEncoder::~CLzmaEncoder() = default;

HRESULT CLzmaEncoder::QueryInterface(const InterfaceId& iid, void** object) {
  return AnswerQuery(iid, object,
                     {{IID_ICoderSetOutStream, static_cast<ICoderSetOutStream*>(this)},
                      {IID_ICoderSetProperties, static_cast<ICoderSetProperties*>(this)},
                      {IID_ICoderWriteProperties, static_cast<ICoderWriteProperties*>(this)}});
}

HRESULT CLzmaEncoder::AttachOutStream(IWriteStream* out) {
  outBuffer_.Attach(out);
  return S_OK;
}

HRESULT CLzmaEncoder::DetachOutStream() {
  outBuffer_.Detach();
  return S_OK;
}

HRESULT CLzmaEncoder::SetProperty(uint32_t id, const PropertyValue& value) {
  if (const CRangedProperty* ranged = RangedProperty(id)) {
    // Checked before the store, so a refused value leaves the setting as it was. lc and lp are
    // checked one by one; their sum matters only later, in BackendFor.
    if (!InRange(value, ranged->low, ranged->high)) return E_INVALIDARG;
    settings_.*ranged->setting = value.ulVal;
    return S_OK;
  }
  switch (id) {
    case kPropMatchFinder: {
      uint32_t index;
      // The index goes into a local first, so an unknown name does not disturb the current match
      // finder.
      if (value.vt != VT_BSTR || !value.bstrVal || !FindMatchFinder(value.bstrVal, &index)) return E_INVALIDARG;
      settings_.matchFinder = index;
      return S_OK;
    }
    case kPropAlgorithm:
      if (value.vt != VT_UI4) return E_INVALIDARG;
      // 0 selects the fast mode, 1 neither flag, 2 and above the thorough search. Both flags are
      // written each time, so a later value fully replaces an earlier one.
      settings_.fastMode = value.ulVal == 0;
      settings_.thoroughSearch = value.ulVal >= 2;
      return S_OK;
    case kPropEndMarker:
      if (value.vt != VT_BOOL) return E_INVALIDARG;
      // Only VARIANT_TRUE itself switches this on; another nonzero value counts as false.
      settings_.endMarker = value.boolVal == VARIANT_TRUE;
      return S_OK;
    case kPropOwnEncoder:
      if (value.vt != VT_BOOL) return E_INVALIDARG;
      settings_.ownEncoder = value.boolVal == VARIANT_TRUE;
      return S_OK;
    case kPropThreads:
      if (value.vt != VT_UI4) return E_INVALIDARG;
      // Giving a thread count at all, even 0 or 1, asks for the grouped coding; whether it is used
      // is decided in BackendFor.
      settings_.grouped = true;
      settings_.threads = value.ulVal;
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

HRESULT CLzmaEncoder::SetProperties(const uint32_t* ids, const PropertyValue* values, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    const HRESULT result = SetProperty(ids[i], values[i]);
    if (result != S_OK) return result;
  }
  return S_OK;
}

HRESULT CLzmaEncoder::WriteProperties(IWriteStream* out) {
  uint8_t block[kPropertyBlockSize];
  EncodePropertyBlock(settings_.lc, settings_.lp, settings_.pb, settings_.dictionarySize, block);
  return out->Write(block, kPropertyBlockSize, nullptr);
}

// A new back end of that kind, or null when memory runs out.
IEncoderBackend* CLzmaEncoder::NewBackend(EBackend kind) {
  switch (kind) {
    case EBackend::kLiblzma:
      return new (std::nothrow) CLiblzmaEncoderBackend;
    case EBackend::kGrouped:
      return new (std::nothrow) CGroupedEncoderBackend;
    default:
      return new (std::nothrow) COwnEncoderBackend;
  }
}

CLzmaEncoder::EBackend CLzmaEncoder::BackendFor(const uint64_t* inSize) const {
  // The project's own encoder serves what liblzma refuses: lc + lp above 4 and
  // dictionaries below liblzma's smallest.
  if (settings_.ownEncoder || !CLiblzmaEncoderBackend::Serves(settings_)) return EBackend::kOwn;
  // The input size takes part in the choice, so with unchanged settings a different size can still
  // replace the held back end and its tables.
  return settings_.grouped && CodesInGroups(inSize) ? EBackend::kGrouped : EBackend::kLiblzma;
}

HRESULT CLzmaEncoder::SelectBackend(const uint64_t* inSize, CInputShape* input) {
  const EBackend backend = BackendFor(inSize);
  *input = CInputShape{inSize, WindowSizeFor(settings_.dictionarySize, inSize)};
  // The input shape is filled in before this return because the window can differ between inputs
  // that share a back end.
  if (backend == backendKind_) return S_OK;
  // Only one back end's tables are kept at a time.
  backend_.reset();
  // Cleared before the allocation: if that fails, a kind left standing could match on the next
  // call and return S_OK with a null backend_.
  backendKind_ = EBackend::kNone;
  backend_.reset(NewBackend(backend));
  if (!backend_) return E_OUTOFMEMORY;
  backendKind_ = backend;
  return S_OK;
}

HRESULT CLzmaEncoder::PrepareBackends(const uint64_t* inSize) {
  if (!outBuffer_.Allocate()) return E_OUTOFMEMORY;
  CInputShape input;
  const HRESULT result = SelectBackend(inSize, &input);
  if (result != S_OK) return result;
  return backend_->Prepare(settings_, input);
}

HRESULT CLzmaEncoder::CodeWithBackend(IReadStream* in, const uint64_t* inSize, ICoderProgress* progress) {
  CInputShape input;
  // Selecting again here lets Code work without an earlier Prepare, or with a different size hint.
  const HRESULT result = SelectBackend(inSize, &input);
  if (result != S_OK) return result;
  return backend_->Encode(settings_, input, in, outBuffer_, progress);
}

HRESULT CLzmaEncoder::Prepare(const uint64_t* inSize) {
  return ResultOfCoding([&] { return PrepareBackends(inSize); });
}

HRESULT CLzmaEncoder::Code(IReadStream* in, IWriteStream* out, const uint64_t* inSize, const uint64_t*,
                           ICoderProgress* progress) {
  return ResultOfCoding([&] {
    const CRefPtr<IReadStream> inHeld(in);
    // Detaches when the lambda is left, by return or by exception. Detaching does not flush, so
    // the back end must have written out its last bytes before it returns.
    const COutStreamAttachment attachment(this, out);
    if (!outBuffer_.Allocate()) return E_OUTOFMEMORY;
    // Drops bytes left pending by an earlier call that failed midway, which would otherwise begin
    // this stream.
    outBuffer_.Reset();
    return CodeWithBackend(in, inSize, progress);
  });
}
