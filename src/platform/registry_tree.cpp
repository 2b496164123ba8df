#include "platform/registry_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "platform/text.h"

namespace {

constexpr std::size_t kNpos = static_cast<std::size_t>(-1);
// Below this many names a scan is cheaper than a table.
constexpr std::size_t kIndexFrom = 8;

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u < 0xDC00; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u < 0xE000; }

// The code point at i, moving i past it; a lone surrogate is its own value.
char32_t NextCodePoint(std::u16string_view s, std::size_t& i) {
  char32_t c = s[i++];
  if (IsHighSurrogate(c) && i < s.size() && IsLowSurrogate(s[i]))
    c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
  return c;
}

char32_t Fold(char32_t c) { return FoldCase(c); }

std::uint32_t NameHash(std::u16string_view name) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < name.size();) {
    h ^= Fold(NextCodePoint(name, i));
    h *= 16777619u;
  }
  return h;
}

void IndexInsert(std::vector<std::uint32_t>& slots, std::uint32_t hash, std::size_t position) {
  const std::size_t mask = slots.size() - 1;
  std::size_t h = hash & mask;
  while (slots[h] != 0) h = (h + 1) & mask;
  slots[h] = static_cast<std::uint32_t>(position + 1);
}

template <class NameAt>
void IndexRebuild(std::vector<std::uint32_t>& slots, std::size_t count, NameAt nameAt) {
  if (count < kIndexFrom) {
    std::vector<std::uint32_t>().swap(slots);
    return;
  }
  std::size_t capacity = 16;
  while (capacity < count * 2) capacity *= 2;
  slots.assign(capacity, 0);
  for (std::size_t i = 0; i < count; ++i) IndexInsert(slots, NameHash(nameAt(i)), i);
}

// The entry count - 1 was just appended.
template <class NameAt>
void IndexAdded(std::vector<std::uint32_t>& slots, std::size_t count, NameAt nameAt) {
  if (count < kIndexFrom) return;
  if (slots.empty() || count * 2 > slots.size()) return IndexRebuild(slots, count, nameAt);
  IndexInsert(slots, NameHash(nameAt(count - 1)), count - 1);
}

template <class NameAt>
std::size_t IndexFind(const std::vector<std::uint32_t>& slots, std::u16string_view name, std::size_t count,
                      NameAt nameAt) {
  if (slots.empty()) {
    for (std::size_t i = 0; i < count; ++i)
      if (RegistryNamesEqual(nameAt(i), name)) return i;
    return kNpos;
  }
  const std::size_t mask = slots.size() - 1;
  for (std::size_t h = NameHash(name) & mask; slots[h] != 0; h = (h + 1) & mask) {
    const std::size_t i = slots[h] - 1;
    if (RegistryNamesEqual(nameAt(i), name)) return i;
  }
  return kNpos;
}

}  // namespace

bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = NextCodePoint(a, i);
    const char32_t y = NextCodePoint(b, j);
    if (x != y && Fold(x) != Fold(y)) return false;
  }
  return i == a.size() && j == b.size();
}

std::u16string RegistryNameFromWide(std::wstring_view name) {
  std::u16string out;
  out.reserve(name.size());
  for (wchar_t w : name) {
    const auto c = static_cast<char32_t>(w);
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else if (c <= 0x10FFFF) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += u'\uFFFD';
    }
  }
  return out;
}

std::wstring RegistryNameToWide(std::u16string_view name) {
  std::wstring out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) out += static_cast<wchar_t>(NextCodePoint(name, i));
  return out;
}

namespace {

// The block starts with the type (2 units), the name's length in units (2)
// and the data's size in bytes (4), then the name, then the data.
constexpr std::size_t kHeaderUnits = 8;

std::unique_ptr<char16_t[]> MakeBlock(std::u16string_view name, std::uint32_t type,
                                      std::span<const std::uint8_t> data) {
  if (name.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("value name");
  const auto nameUnits = static_cast<std::uint32_t>(name.size());
  const std::uint64_t dataBytes = data.size();
  std::unique_ptr<char16_t[]> block(new char16_t[kHeaderUnits + name.size() + (data.size() + 1) / 2]);
  std::memcpy(block.get(), &type, 4);
  std::memcpy(block.get() + 2, &nameUnits, 4);
  std::memcpy(block.get() + 4, &dataBytes, 8);
  if (!name.empty()) std::memcpy(block.get() + kHeaderUnits, name.data(), name.size() * 2);
  if (!data.empty()) std::memcpy(block.get() + kHeaderUnits + name.size(), data.data(), data.size());
  return block;
}

}  // namespace

StoredRegValue::StoredRegValue(std::u16string_view name, std::uint32_t type,
                               std::span<const std::uint8_t> data)
    : block_(MakeBlock(name, type, data)) {}

std::u16string_view StoredRegValue::Name() const {
  std::uint32_t units = 0;
  std::memcpy(&units, block_.get() + 2, 4);
  return {block_.get() + kHeaderUnits, units};
}

std::uint32_t StoredRegValue::Type() const {
  std::uint32_t type = 0;
  std::memcpy(&type, block_.get(), 4);
  return type;
}

std::span<const std::uint8_t> StoredRegValue::Data() const {
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, block_.get() + 4, 8);
  const auto* start = reinterpret_cast<const std::uint8_t*>(block_.get() + kHeaderUnits + Name().size());
  return {start, static_cast<std::size_t>(bytes)};
}

RegValue StoredRegValue::Copy() const {
  const auto data = Data();
  return RegValue{std::u16string(Name()), Type(), std::vector<std::uint8_t>(data.begin(), data.end())};
}

void StoredRegValue::Assign(std::uint32_t type, std::span<const std::uint8_t> data) {
  block_ = MakeBlock(Name(), type, data);
}

RegTrivia& StoredRegValue::MutableTrivia() {
  if (!trivia_) trivia_ = std::make_unique<RegTrivia>();
  return *trivia_;
}

bool SameData(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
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
      values_(std::move(other.values_)),
      subkeys_(std::move(other.subkeys_)),
      valueSlots_(std::move(other.valueSlots_)),
      subkeySlots_(std::move(other.subkeySlots_)),
      trivia_(std::move(other.trivia_)),
      listed_(other.listed_) {}

RegNode& RegNode::operator=(RegNode&& other) noexcept {
  if (this == &other) return *this;
  RegNode old(std::move(*this));  // freed by the iterative destructor
  name_ = std::move(other.name_);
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

RegNode* RegNode::FindSubkey(std::u16string_view key) {
  const std::size_t i =
      IndexFind(subkeySlots_, key, subkeys_.size(),
                [this](std::size_t n) -> std::u16string_view { return subkeys_[n]->name_; });
  return i == kNpos ? nullptr : subkeys_[i].get();
}

const RegNode* RegNode::FindSubkey(std::u16string_view key) const {
  return const_cast<RegNode*>(this)->FindSubkey(key);
}

RegNode* RegNode::FindSubkey(std::wstring_view key) { return FindSubkey(RegistryNameFromWide(key)); }

const RegNode* RegNode::FindSubkey(std::wstring_view key) const {
  return FindSubkey(RegistryNameFromWide(key));
}

RegNode& RegNode::AddSubkey(std::u16string_view key) {
  if (RegNode* existing = FindSubkey(key)) return *existing;
  subkeys_.push_back(std::make_unique<RegNode>(key));
  IndexAdded(subkeySlots_, subkeys_.size(),
             [this](std::size_t n) -> std::u16string_view { return subkeys_[n]->name_; });
  return *subkeys_.back();
}

bool RegNode::RemoveSubkey(std::u16string_view key) {
  const auto nameAt = [this](std::size_t n) -> std::u16string_view { return subkeys_[n]->name_; };
  const std::size_t i = IndexFind(subkeySlots_, key, subkeys_.size(), nameAt);
  if (i == kNpos) return false;
  subkeys_.erase(subkeys_.begin() + static_cast<std::ptrdiff_t>(i));
  IndexRebuild(subkeySlots_, subkeys_.size(), nameAt);
  return true;
}

StoredRegValue* RegNode::FindValue(std::u16string_view value) {
  const std::size_t i =
      IndexFind(valueSlots_, value, values_.size(), [this](std::size_t n) { return values_[n].Name(); });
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
  if (StoredRegValue* existing = FindValue(value)) {
    existing->Assign(type, data);
    return *existing;
  }
  values_.emplace_back(value, type, data);
  IndexAdded(valueSlots_, values_.size(), [this](std::size_t n) { return values_[n].Name(); });
  return values_.back();
}

bool RegNode::RemoveValue(std::u16string_view value) {
  const auto nameAt = [this](std::size_t n) { return values_[n].Name(); };
  const std::size_t i = IndexFind(valueSlots_, value, values_.size(), nameAt);
  if (i == kNpos) return false;
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
  IndexRebuild(valueSlots_, values_.size(), nameAt);
  return true;
}

bool IsStorableRegistryName(std::wstring_view name) {
  return name.find_first_of(std::wstring_view(L"\r\n\0", 3)) == std::wstring_view::npos;
}

bool SplitRegistryPath(std::wstring_view path, std::vector<std::u16string>& components) {
  components.clear();
  if (!path.empty() && path.front() == L'\\') path.remove_prefix(1);
  if (path.empty()) return true;
  // The root's name and its separator count towards the bounds too.
  if (path.size() + kLocalMachineRootName.size() + 1 > kMaxRegistryKeyPathUnits) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find(L'\\', start);
    const std::wstring_view part = path.substr(start, end == std::wstring_view::npos ? end : end - start);
    if (part.empty() || !IsStorableRegistryName(part)) return false;
    if (components.size() + 2 > kMaxRegistryKeyDepth) return false;
    components.push_back(RegistryNameFromWide(part));
    if (end == std::wstring_view::npos) return true;
    start = end + 1;
  }
}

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

RegNode& CreateLocalMachineKey(RegNode& tree, const std::vector<std::u16string>& path) {
  RegNode* node = &tree.AddSubkey(kLocalMachineRootName);
  for (const auto& part : path) node = &node->AddSubkey(part);
  node->MarkListed();
  return *node;
}
