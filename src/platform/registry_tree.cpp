/*
 * Keeps a registry tree in memory: nodes own their subkeys and values, and names are matched
 * ignoring case by code point, with Fold used for letters outside ASCII. Each value is packed into
 * one block of 16-bit units holding a header, the name and the data. A block comes from the node's
 * shared RegValueArena, which hands out memory from growing pieces, or from new[]. A flag in the
 * header tells FreeBlock which of the two it came from. Lookups scan a short list and switch to an
 * open-addressed table of hash and position once a node has eight names; erasing rebuilds that
 * table because positions shift. Destruction, cloning and move-assignment walk the tree with
 * explicit stacks, and the path helpers split backslash paths and walk them beneath
 * kLocalMachineRootName.
 */
#include "platform/registry_tree.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "platform/text.h"

namespace {

// Marks "not found" from IndexFind.
constexpr std::size_t kNpos = static_cast<std::size_t>(-1);
// Below this many names a scan is cheaper than a table.
constexpr std::size_t kIndexFrom = 8;

// High surrogates are D800–DBFF and low ones DC00–DFFF.
bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u < 0xDC00; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u < 0xE000; }

// The code point at i, moving i past it; a lone surrogate is its own value.
char32_t NextCodePoint(std::u16string_view s, std::size_t& i) {
  // A valid pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  // A high surrogate at the end or before a non-low unit is returned on its own.
  char32_t c = s[i++];
  if (IsHighSurrogate(c) && i < s.size() && IsLowSurrogate(s[i]))
    c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
  return c;
}

char32_t Fold(char32_t c) { return FoldCase(c); }

std::uint32_t NameHash(std::u16string_view name) {
  // FNV-1a over folded code points rather than raw units, so names that Fold maps together get the
  // same hash.
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < name.size();) {
    h ^= Fold(NextCodePoint(name, i));
    h *= 16777619u;
  }
  return h;
}

// A slot holds the name's hash in its high half and its position + 1 in the
// low half (0: empty), so most probes end without comparing names.
using Slots = std::vector<std::uint64_t>;

// Linear probing. The slot count must be a power of two with at least one empty slot, which the
// load of at most one half guarantees. The position is stored plus one so that 0 can mean empty.
void IndexInsert(Slots& slots, std::uint32_t hash, std::size_t position) {
  const std::size_t mask = slots.size() - 1;
  std::size_t h = hash & mask;
  while (slots[h] != 0) h = (h + 1) & mask;
  slots[h] = (static_cast<std::uint64_t>(hash) << 32) | (position + 1);
}

// Smallest power of two, at least 16, with twice the count: 20 names give 64 slots, since 32 < 40.
std::size_t IndexCapacity(std::size_t count) {
  std::size_t capacity = 16;
  while (capacity < count * 2) capacity *= 2;
  return capacity;
}

template <class NameAt>
void IndexRebuild(Slots& slots, std::size_t count, NameAt nameAt) {
  // Below the threshold the table is released outright, and lookups scan instead.
  if (count < kIndexFrom) {
    Slots().swap(slots);
    return;
  }
  slots.assign(IndexCapacity(count), 0);
  for (std::size_t i = 0; i < count; ++i) IndexInsert(slots, NameHash(nameAt(i)), i);
}

// The entry count - 1, whose name hashes to hash, was just appended.
template <class NameAt>
void IndexAdded(Slots& slots, std::size_t count, std::uint32_t hash, NameAt nameAt) {
  if (count < kIndexFrom) return;
  // The first time a node reaches eight names, the table is built from all of them; this is why
  // callers may pass a hash of 0 while there is no table.
  if (slots.empty()) return IndexRebuild(slots, count, nameAt);
  // Grows when the load would pass one half: 16 slots hold up to 8 entries, and the ninth moves
  // them into 32.
  if (count * 2 > slots.size()) {
    // Growing keeps the hashes: no name is folded again.
    Slots old(IndexCapacity(count), 0);
    old.swap(slots);
    for (const std::uint64_t slot : old)
      if (slot != 0) IndexInsert(slots, static_cast<std::uint32_t>(slot >> 32), (slot & 0xFFFFFFFFu) - 1);
  }
  IndexInsert(slots, hash, count - 1);
}

// False when the names cannot be equal by their first letters, both ASCII:
// a search through a key's few subkeys mostly ends there, without folding.
inline bool MayBeEqual(std::u16string_view a, std::u16string_view b) {
  // An empty name can only equal another empty name.
  if (a.empty() || b.empty()) return a.empty() == b.empty();
  const char16_t x = a.front();
  const char16_t y = b.front();
  // A first unit outside ASCII could fold to anything, so only the full comparison can decide.
  if (x == y || x >= 0x80 || y >= 0x80) return true;
  // Two different ASCII units match only as the same letter in other cases: 'S' and 's' both give
  // 0x73, while '[' and '{' both give 0x7B, which is not a letter.
  return (x | 0x20) == (y | 0x20) && (x | 0x20) >= u'a' && (x | 0x20) <= u'z';
}

template <class NameAt>
std::size_t IndexFind(const Slots& slots, std::u16string_view name, std::uint32_t hash, std::size_t count,
                      NameAt nameAt) {
  // Without a table, the first name that compares equal wins.
  if (slots.empty()) {
    for (std::size_t i = 0; i < count; ++i)
      if (MayBeEqual(nameAt(i), name) && RegistryNamesEqual(nameAt(i), name)) return i;
    return kNpos;
  }
  const std::size_t mask = slots.size() - 1;
  // Probing stops at the first empty slot. Entries whose stored hash differs are skipped without
  // reading their names.
  for (std::size_t h = hash & mask; slots[h] != 0; h = (h + 1) & mask) {
    if (static_cast<std::uint32_t>(slots[h] >> 32) != hash) continue;
    const std::size_t i = (slots[h] & 0xFFFFFFFFu) - 1;
    if (RegistryNamesEqual(nameAt(i), name)) return i;
  }
  return kNpos;
}

}  // namespace

// Names compare equal when every code point matches exactly, as the same ASCII letter in either
// case, or after Fold.
bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b) {
  if (a == b) return true;  // the usual case of a path found: spelled as stored
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = NextCodePoint(a, i);
    const char32_t y = NextCodePoint(b, j);
    if (x == y) continue;
    // Key names are nearly all ASCII, where folding is lowering; the table
    // is for the rest (some letters outside ASCII fold into it).
    if (x < 0x80 && y < 0x80) {
      // Within ASCII only letters fold: 'A' matches 'a', but '@' does not match '`'.
      if ((x | 0x20) != (y | 0x20) || (x | 0x20) < U'a' || (x | 0x20) > U'z') return false;
    } else if (Fold(x) != Fold(y)) {
      return false;
    }
  }
  // Both names must be used up, so "Run" does not equal "RunOnce".
  return i == a.size() && j == b.size();
}

// Converts a wide name to UTF-16, splitting code points above U+FFFF into surrogate pairs.
std::u16string RegistryNameFromWide(std::wstring_view name) {
  // Names of one unit a character (all but a few) are copied in one pass.
  if (std::all_of(name.begin(), name.end(), [](wchar_t w) { return static_cast<char32_t>(w) < 0x10000; }))
    return std::u16string(name.begin(), name.end());
  std::u16string out;
  out.reserve(name.size());
  for (wchar_t w : name) {
    const auto c = static_cast<char32_t>(w);
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else if (c <= 0x10FFFF) {
      // U+1F600 minus 0x10000 is 0xF600, which gives the high unit D83D (0xF600 >> 10 = 0x3D) and
      // the low unit DE00 (0xF600 & 0x3FF = 0x200).
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      // Values beyond U+10FFFF have no UTF-16 form and become U+FFFD.
      out += u'\uFFFD';
    }
  }
  return out;
}

std::wstring RegistryNameToWide(std::u16string_view name) {
  std::wstring out;
  out.reserve(name.size());
  // Each valid pair becomes one wide character; a lone surrogate passes through as its own value.
  for (std::size_t i = 0; i < name.size();) out += static_cast<wchar_t>(NextCodePoint(name, i));
  return out;
}

namespace {

// The block starts with the type, the name's length in units, the data's
// size in bytes and a flag word (2 units each), then the name, then the data.
constexpr std::size_t kHeaderUnits = 8;
// Set in a block's flag word when the block lives in an arena and must not be deleted on its own.
constexpr std::uint32_t kInArena = 1;

char16_t* MakeBlock(std::u16string_view name, std::uint32_t type, std::span<const std::uint8_t> data,
                    RegValueArena* arena) {
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
  // The header stores both sizes in 32 bits, so anything larger is refused instead of being
  // truncated.
  if (name.size() > kMax || data.size() > kMax) throw std::length_error("registry value too large");
  const auto nameUnits = static_cast<std::uint32_t>(name.size());
  const auto dataBytes = static_cast<std::uint32_t>(data.size());
  const std::uint32_t flags = arena != nullptr ? kInArena : 0;
  // Data is rounded up to whole units: a 3-unit name with 5 data bytes needs 8 + 3 + 3 = 14 units.
  const std::size_t units = kHeaderUnits + name.size() + (data.size() + 1) / 2;
  char16_t* block = arena != nullptr ? arena->Allocate(units) : new char16_t[units];
  std::memcpy(block, &type, 4);
  std::memcpy(block + 2, &nameUnits, 4);
  std::memcpy(block + 4, &dataBytes, 4);
  std::memcpy(block + 6, &flags, 4);
  if (!name.empty()) std::memcpy(block + kHeaderUnits, name.data(), name.size() * 2);
  if (!data.empty()) std::memcpy(block + kHeaderUnits + name.size(), data.data(), data.size());
  return block;
}

// Arena blocks are left in place; their memory goes when the arena is destroyed.
void FreeBlock(char16_t* block) {
  if (block == nullptr) return;
  std::uint32_t flags = 0;
  std::memcpy(&flags, block + 6, 4);
  if ((flags & kInArena) == 0) delete[] block;
}

// The first piece is 64 KiB. Later pieces double up to two 2 MiB huge pages.
constexpr std::size_t kFirstPieceBytes = 64 * 1024;
constexpr std::size_t kHugePageBytes = 2 * 1024 * 1024;
constexpr std::size_t kLargestPieceBytes = 2 * kHugePageBytes;

}  // namespace

// Each piece is released the same way it was obtained.
RegValueArena::~RegValueArena() {
  for (const Piece& piece : pieces_) {
    if (piece.mapped)
      ::munmap(piece.base, piece.bytes);
    else
      ::operator delete(piece.base);
  }
}

char16_t* RegValueArena::Allocate(std::size_t units) {
  // Rounding to 4 units keeps every block on an 8-byte step: 14 units take 16.
  units = (units + 3) & ~std::size_t{3};  // 8-byte steps keep headers aligned
  // Whatever is left in the current piece is abandoned once a block does not fit.
  if (units > left_) {
    // Pieces double up to a few huge pages; a block larger than that gets a
    // piece of its own.
    std::size_t bytes =
        pieces_.empty() ? kFirstPieceBytes : std::min(pieces_.back().bytes * 2, kLargestPieceBytes);
    // A block bigger than the next planned piece gets a piece of at least its own size.
    bytes = std::max(bytes, units * 2);
    Piece piece{nullptr, bytes, false};
    // Large pieces are mapped one huge page oversize, so an aligned range of the rounded size can
    // be cut out of the mapping.
    if (bytes >= kHugePageBytes) {
      bytes = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
      // Aligned to a huge page, so that the whole piece can be one.
      void* raw =
          ::mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (raw != MAP_FAILED) {
        auto* start = static_cast<char*>(raw);
        auto* aligned = reinterpret_cast<char*>(
            (reinterpret_cast<std::uintptr_t>(start) + kHugePageBytes - 1) & ~(kHugePageBytes - 1));
        // The unaligned head and the leftover tail are unmapped. If the mapping starts 0x1000 past
        // a boundary, the head is 0x1FF000 bytes and the tail is 0x1000.
        if (aligned > start) ::munmap(start, static_cast<std::size_t>(aligned - start));
        const std::size_t tail = kHugePageBytes - static_cast<std::size_t>(aligned - start);
        if (tail > 0) ::munmap(aligned + bytes, tail);
        ::madvise(aligned, bytes, MADV_HUGEPAGE);  // a hint; without it the piece still works
        piece = Piece{aligned, bytes, true};
      }
    }
    // When mmap fails, or for smaller pieces, the heap supplies the size chosen before rounding.
    if (!piece.mapped) piece = Piece{::operator new(piece.bytes), piece.bytes, false};
    pieces_.push_back(piece);
    next_ = static_cast<char16_t*>(piece.base);
    // left_ counts 16-bit units, not bytes.
    left_ = piece.bytes / 2;
  }
  // Bump allocation: blocks are never freed one by one.
  char16_t* block = next_;
  next_ += units;
  left_ -= units;
  return block;
}

StoredRegValue::StoredRegValue(std::u16string_view name, std::uint32_t type,
                               std::span<const std::uint8_t> data, RegValueArena* arena)
    : block_(MakeBlock(name, type, data, arena)) {}

StoredRegValue::~StoredRegValue() { FreeBlock(block_); }

// The moved-from value keeps a null block, which FreeBlock ignores.
StoredRegValue::StoredRegValue(StoredRegValue&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)), trivia_(std::move(other.trivia_)) {}

StoredRegValue& StoredRegValue::operator=(StoredRegValue&& other) noexcept {
  if (this == &other) return *this;
  FreeBlock(block_);
  block_ = std::exchange(other.block_, nullptr);
  trivia_ = std::move(other.trivia_);
  return *this;
}

// Header fields are read with memcpy, which reads them without aliasing or alignment assumptions.
std::u16string_view StoredRegValue::Name() const {
  std::uint32_t units = 0;
  std::memcpy(&units, block_ + 2, 4);
  return {block_ + kHeaderUnits, units};
}

std::uint32_t StoredRegValue::Type() const {
  std::uint32_t type = 0;
  std::memcpy(&type, block_, 4);
  return type;
}

// The data follows the name directly. Its span has the exact byte size, leaving out the padding of
// an odd size.
std::span<const std::uint8_t> StoredRegValue::Data() const {
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, block_ + 4, 4);
  const auto* start = reinterpret_cast<const std::uint8_t*>(block_ + kHeaderUnits + Name().size());
  return {start, bytes};
}

RegValue StoredRegValue::Copy() const {
  const auto data = Data();
  return RegValue{std::u16string(Name()), Type(), std::vector<std::uint8_t>(data.begin(), data.end())};
}

// An arena block is shared rather than copied; this depends on the arena outliving both values, as
// RegNode::Clone ensures by sharing arena_. A heap block is copied to the heap.
StoredRegValue StoredRegValue::Clone() const {
  std::uint32_t flags = 0;
  std::memcpy(&flags, block_ + 6, 4);
  StoredRegValue copy((flags & kInArena) != 0 ? block_ : MakeBlock(Name(), Type(), Data(), nullptr));
  if (trivia_) copy.trivia_ = std::make_unique<RegTrivia>(*trivia_);
  return copy;
}

void StoredRegValue::Assign(std::uint32_t type, std::span<const std::uint8_t> data, RegValueArena* arena) {
  // The new block is built before the old one is freed, because Name() still points into the old
  // block.
  char16_t* replaced = MakeBlock(Name(), type, data, arena);
  FreeBlock(std::exchange(block_, replaced));
}

// Trivia is created only on first write, so most values carry none.
RegTrivia& StoredRegValue::MutableTrivia() {
  if (!trivia_) trivia_ = std::make_unique<RegTrivia>();
  return *trivia_;
}

bool SameData(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // Empty spans compare equal without calling memcmp on possibly null pointers.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

RegNode::~RegNode() {
  // Children are detached before they die, so no destructor below recurses.
  std::vector<std::unique_ptr<RegNode>> pending = std::move(subkeys_);
  while (!pending.empty()) {
    std::unique_ptr<RegNode> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->subkeys_) pending.push_back(std::move(child));
    node->subkeys_.clear();
  }
}

RegNode::RegNode(RegNode&& other) noexcept
    : name_(std::move(other.name_)),
      arena_(std::move(other.arena_)),
      values_(std::move(other.values_)),
      subkeys_(std::move(other.subkeys_)),
      valueSlots_(std::move(other.valueSlots_)),
      subkeySlots_(std::move(other.subkeySlots_)),
      trivia_(std::move(other.trivia_)),
      listed_(other.listed_) {}

// Slots are copied unchanged because positions are the same in the copy. Values keep their arena,
// which arena_ shares.
RegNode RegNode::Clone() const {
  RegNode root;
  // Iterative, as the destructor is: a tree of any depth is copied.
  std::vector<std::pair<const RegNode*, RegNode*>> pending = {{this, &root}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    to->name_ = from->name_;
    to->arena_ = from->arena_;
    to->values_.reserve(from->values_.size());
    for (const StoredRegValue& value : from->values_) to->values_.push_back(value.Clone());
    to->valueSlots_ = from->valueSlots_;
    to->subkeySlots_ = from->subkeySlots_;
    if (from->trivia_) to->trivia_ = std::make_unique<RegTrivia>(*from->trivia_);
    to->listed_ = from->listed_;
    to->subkeys_.reserve(from->subkeys_.size());
    for (const auto& child : from->subkeys_) {
      to->subkeys_.push_back(std::make_unique<RegNode>());
      pending.emplace_back(child.get(), to->subkeys_.back().get());
    }
  }
  return root;
}

RegNode& RegNode::operator=(RegNode&& other) noexcept {
  if (this == &other) return *this;
  // Moving the old contents into a local keeps every node of the old tree alive until the fields
  // are taken. This covers the case where other is one of its descendants.
  RegNode old(std::move(*this));  // freed by the iterative destructor
  name_ = std::move(other.name_);
  arena_ = std::move(other.arena_);
  values_ = std::move(other.values_);
  subkeys_ = std::move(other.subkeys_);
  valueSlots_ = std::move(other.valueSlots_);
  subkeySlots_ = std::move(other.subkeySlots_);
  trivia_ = std::move(other.trivia_);
  listed_ = other.listed_;
  return *this;
}

RegTrivia& RegNode::MutableTrivia() {
  if (!trivia_) trivia_ = std::make_unique<RegTrivia>();
  return *trivia_;
}

namespace {

// Without a table no hash is needed; the 0 returned is never looked at.
std::uint32_t HashIfIndexed(const Slots& slots, std::u16string_view name) {
  return slots.empty() ? 0 : NameHash(name);
}

}  // namespace

RegNode* RegNode::FindSubkey(std::u16string_view key) {
  const std::size_t i =
      IndexFind(subkeySlots_, key, HashIfIndexed(subkeySlots_, key), subkeys_.size(),
                [this](std::size_t n) -> std::u16string_view { return subkeys_[n]->name_; });
  return i == kNpos ? nullptr : subkeys_[i].get();
}

// Shares the non-const search, which changes nothing.
const RegNode* RegNode::FindSubkey(std::u16string_view key) const {
  return const_cast<RegNode*>(this)->FindSubkey(key);
}

RegNode* RegNode::FindSubkey(std::wstring_view key) { return FindSubkey(RegistryNameFromWide(key)); }

const RegNode* RegNode::FindSubkey(std::wstring_view key) const {
  return FindSubkey(RegistryNameFromWide(key));
}

// A name matching an existing subkey in any case returns that subkey, which keeps its stored
// spelling.
RegNode& RegNode::AddSubkey(std::u16string_view key) {
  const auto nameAt = [this](std::size_t n) -> std::u16string_view { return subkeys_[n]->name_; };
  const std::uint32_t hash = HashIfIndexed(subkeySlots_, key);
  if (const std::size_t i = IndexFind(subkeySlots_, key, hash, subkeys_.size(), nameAt); i != kNpos)
    return *subkeys_[i];
  subkeys_.push_back(std::make_unique<RegNode>(key));
  IndexAdded(subkeySlots_, subkeys_.size(), hash, nameAt);
  return *subkeys_.back();
}

bool RegNode::RemoveSubkey(std::u16string_view key) {
  const auto nameAt = [this](std::size_t n) -> std::u16string_view { return subkeys_[n]->name_; };
  const std::size_t i =
      IndexFind(subkeySlots_, key, HashIfIndexed(subkeySlots_, key), subkeys_.size(), nameAt);
  if (i == kNpos) return false;
  // Erasing shifts later positions, so the table is rebuilt from the names; it is dropped if fewer
  // than eight remain.
  subkeys_.erase(subkeys_.begin() + static_cast<std::ptrdiff_t>(i));
  IndexRebuild(subkeySlots_, subkeys_.size(), nameAt);
  return true;
}

StoredRegValue* RegNode::FindValue(std::u16string_view value) {
  const std::size_t i = IndexFind(valueSlots_, value, HashIfIndexed(valueSlots_, value), values_.size(),
                                  [this](std::size_t n) { return values_[n].Name(); });
  return i == kNpos ? nullptr : &values_[i];
}

const StoredRegValue* RegNode::FindValue(std::u16string_view value) const {
  return const_cast<RegNode*>(this)->FindValue(value);
}

StoredRegValue* RegNode::FindValue(std::wstring_view value) { return FindValue(RegistryNameFromWide(value)); }

const StoredRegValue* RegNode::FindValue(std::wstring_view value) const {
  return FindValue(RegistryNameFromWide(value));
}

StoredRegValue& RegNode::SetValue(std::u16string_view value, std::uint32_t type,
                                  std::span<const std::uint8_t> data) {
  return SetValue(value, type, data, nullptr);
}

StoredRegValue& RegNode::SetValue(std::u16string_view value, std::uint32_t type,
                                  std::span<const std::uint8_t> data,
                                  const std::shared_ptr<RegValueArena>& arena) {
  // One arena per node: values from a later parse into the same node go to
  // the heap.
  if (arena && !arena_) arena_ = arena;
  RegValueArena* from = arena && arena_ == arena ? arena.get() : nullptr;
  const auto nameAt = [this](std::size_t n) { return values_[n].Name(); };
  const std::uint32_t hash = HashIfIndexed(valueSlots_, value);
  if (const std::size_t i = IndexFind(valueSlots_, value, hash, values_.size(), nameAt); i != kNpos) {
    // An existing value keeps its stored name, position and trivia; only type and data change.
    values_[i].Assign(type, data, from);
    return values_[i];
  }
  values_.emplace_back(value, type, data, from);
  IndexAdded(valueSlots_, values_.size(), hash, nameAt);
  return values_.back();
}

bool RegNode::RemoveValue(std::u16string_view value) {
  const auto nameAt = [this](std::size_t n) { return values_[n].Name(); };
  const std::size_t i =
      IndexFind(valueSlots_, value, HashIfIndexed(valueSlots_, value), values_.size(), nameAt);
  if (i == kNpos) return false;
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
  IndexRebuild(valueSlots_, values_.size(), nameAt);
  return true;
}

bool IsStorableRegistryName(std::wstring_view name) {
  // One pass; find_first_of searches the name once for each of the three.
  return std::none_of(name.begin(), name.end(),
                      [](wchar_t c) { return c == L'\r' || c == L'\n' || c == L'\0'; });
}

bool SplitRegistryPath(std::wstring_view path, std::vector<std::u16string>& components) {
  components.clear();
  // One leading backslash is allowed. An empty path yields no components and succeeds.
  if (!path.empty() && path.front() == L'\\') path.remove_prefix(1);
  if (path.empty()) return true;
  // The root's name and its separator count towards the bounds too.
  if (path.size() + kLocalMachineRootName.size() + 1 > kMaxRegistryKeyPathUnits) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find(L'\\', start);
    const std::wstring_view part = path.substr(start, end == std::wstring_view::npos ? end : end - start);
    // An empty part, from "\\" or a trailing backslash, fails. The components already pushed stay
    // in the vector.
    if (part.empty() || !IsStorableRegistryName(part)) return false;
    // The depth bound counts the root as well as the part being added.
    if (components.size() + 2 > kMaxRegistryKeyDepth) return false;
    components.push_back(RegistryNameFromWide(part));
    if (end == std::wstring_view::npos) return true;
    start = end + 1;
  }
}

// Walks down from the root, stopping with null at the first missing key.
RegNode* FindLocalMachineKey(RegNode& tree, const std::vector<std::u16string>& path) {
  RegNode* node = tree.FindSubkey(kLocalMachineRootName);
  for (std::size_t i = 0; node != nullptr && i < path.size(); ++i) node = node->FindSubkey(path[i]);
  return node;
}

const RegNode* FindLocalMachineKey(const RegNode& tree, const std::vector<std::u16string>& path) {
  return FindLocalMachineKey(const_cast<RegNode&>(tree), path);
}

const RegNode* FindLocalMachineKey(const RegNode& tree, const std::vector<std::wstring>& path) {
  std::vector<std::u16string> units;
  for (const auto& part : path) units.push_back(RegistryNameFromWide(part));
  return FindLocalMachineKey(tree, units);
}

// Creates each missing key. Only the last key is marked listed, which makes the writer give it a
// line of its own.
RegNode& CreateLocalMachineKey(RegNode& tree, const std::vector<std::u16string>& path) {
  RegNode* node = &tree.AddSubkey(kLocalMachineRootName);
  for (const auto& part : path) node = &node->AddSubkey(part);
  node->MarkListed();
  return *node;
}
