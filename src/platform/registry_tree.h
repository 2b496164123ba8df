#pragma once
// The registry as a tree of keys and values in memory. Names are kept as the
// UTF-16 units they are stored as (a lone surrogate stays one), compare
// ignoring case and keep their case. The tree's top level holds the roots as
// the file names them ("HKEY_LOCAL_MACHINE", and any other root it carries).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;

// Bounds on what a key path may be, so that no file or caller can make a tree
// whose walk or text grows without limit. Depth counts the root.
inline constexpr std::size_t kMaxRegistryKeyDepth = 512;
inline constexpr std::size_t kMaxRegistryKeyPathUnits = 4096;

inline constexpr std::u16string_view kLocalMachineRootName = u"HKEY_LOCAL_MACHINE";

// Lines of the file that carry no data but belong to the user: comments and
// blank lines before a key or value line, and a comment after it.
struct RegTrivia {
  std::vector<std::u16string> leading;
  std::u16string comment;  // from ";" on, empty for none
};

// A value as callers hand it in and take it out.
struct RegValue {
  std::u16string name;  // empty for the default value ("@")
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

// Memory for the values a file's parse creates, taken in large pieces that
// the kernel may back with huge pages: a file of a hundred thousand values
// then costs a few page faults instead of thousands. Blocks are not freed one
// by one; the pieces go with the last node that uses them.
class RegValueArena {
 public:
  RegValueArena() = default;
  ~RegValueArena();
  RegValueArena(const RegValueArena&) = delete;
  RegValueArena& operator=(const RegValueArena&) = delete;
  char16_t* Allocate(std::size_t units);

 private:
  struct Piece {
    void* base;
    std::size_t bytes;
    bool mapped;
  };
  std::vector<Piece> pieces_;
  char16_t* next_ = nullptr;
  std::size_t left_ = 0;  // units
};

// A value as the tree keeps it: name units and data bytes share one block,
// since a registry may hold hundreds of thousands of values.
class StoredRegValue {
 public:
  // From the arena when one is given, else from the heap.
  StoredRegValue(std::u16string_view name, std::uint32_t type, std::span<const std::uint8_t> data,
                 RegValueArena* arena = nullptr);
  ~StoredRegValue();
  StoredRegValue(StoredRegValue&& other) noexcept;
  StoredRegValue& operator=(StoredRegValue&& other) noexcept;
  StoredRegValue(const StoredRegValue&) = delete;
  StoredRegValue& operator=(const StoredRegValue&) = delete;

  std::u16string_view Name() const;
  std::uint32_t Type() const;
  std::span<const std::uint8_t> Data() const;
  RegValue Copy() const;
  // The same value for another tree: a block from a parse's arena is shared
  // (it never changes and lives as long as the arena, which the other tree's
  // node holds too); any other block and the trivia are copied.
  StoredRegValue Clone() const;
  // New type and data under the same name.
  void Assign(std::uint32_t type, std::span<const std::uint8_t> data, RegValueArena* arena = nullptr);

  const RegTrivia* Trivia() const { return trivia_.get(); }
  RegTrivia& MutableTrivia();

 private:
  explicit StoredRegValue(char16_t* block) : block_(block) {}

  char16_t* block_ = nullptr;          // header, name units, data bytes
  std::unique_ptr<RegTrivia> trivia_;  // none for values the tool added
};

bool SameData(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

class RegNode {
 public:
  RegNode() = default;
  explicit RegNode(std::u16string_view name) : name_(name) {}
  ~RegNode();  // iterative: a tree of any depth is freed without recursion
  RegNode(RegNode&& other) noexcept;
  RegNode& operator=(RegNode&& other) noexcept;
  RegNode(const RegNode&) = delete;
  RegNode& operator=(const RegNode&) = delete;
  // A copy to change while this one stays as it is; the values' arenas are
  // shared, so it costs the keys and the value table, not the values' text.
  RegNode Clone() const;

  const std::u16string& Name() const { return name_; }

  std::size_t SubkeyCount() const { return subkeys_.size(); }
  RegNode& Subkey(std::size_t index) { return *subkeys_[index]; }
  const RegNode& Subkey(std::size_t index) const { return *subkeys_[index]; }
  RegNode* FindSubkey(std::u16string_view key);
  const RegNode* FindSubkey(std::u16string_view key) const;
  RegNode* FindSubkey(std::wstring_view key);
  const RegNode* FindSubkey(std::wstring_view key) const;
  RegNode& AddSubkey(std::u16string_view key);  // the existing one when present
  bool RemoveSubkey(std::u16string_view key);

  const std::vector<StoredRegValue>& Values() const { return values_; }
  StoredRegValue* FindValue(std::u16string_view value);
  const StoredRegValue* FindValue(std::u16string_view value) const;
  StoredRegValue* FindValue(std::wstring_view value);
  const StoredRegValue* FindValue(std::wstring_view value) const;
  // Replaces type and data of an existing value (keeping its name's case, its
  // place and its comments) or appends a new one.
  StoredRegValue& SetValue(std::u16string_view value, std::uint32_t type, std::span<const std::uint8_t> data);
  // The same for a parse, whose blocks come from its arena; the node keeps
  // the arena alive.
  StoredRegValue& SetValue(std::u16string_view value, std::uint32_t type, std::span<const std::uint8_t> data,
                           const std::shared_ptr<RegValueArena>& arena);
  StoredRegValue& SetValue(std::u16string_view value, std::uint32_t type,
                           std::initializer_list<std::uint8_t> data) {
    return SetValue(value, type, std::span<const std::uint8_t>(data.begin(), data.size()));
  }
  bool RemoveValue(std::u16string_view value);

  // A key that was named by a key line of the file or created on purpose;
  // keys that only lie on the way to others need no line of their own.
  bool Listed() const { return listed_; }
  void MarkListed() { listed_ = true; }
  // For the roots' parent: the lines after the file's last key or value.
  RegTrivia* Trivia() { return trivia_.get(); }
  const RegTrivia* Trivia() const { return trivia_.get(); }
  RegTrivia& MutableTrivia();

 private:
  std::u16string name_;
  // Before the values: they read their blocks' flags as they go.
  std::shared_ptr<RegValueArena> arena_;
  std::vector<StoredRegValue> values_;
  std::vector<std::unique_ptr<RegNode>> subkeys_;
  // Hash tables of positions, built once a node holds a few names.
  std::vector<std::uint64_t> valueSlots_;
  std::vector<std::uint64_t> subkeySlots_;
  std::unique_ptr<RegTrivia> trivia_;
  bool listed_ = false;
};

// Names compare by Unicode case folding, code point by code point; a lone
// surrogate compares as itself.
bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b);
// Lossless between the wide strings of the model and stored UTF-16 units: a
// lone surrogate unit becomes a wchar_t of the same value and back.
std::u16string RegistryNameFromWide(std::wstring_view name);
std::wstring RegistryNameToWide(std::u16string_view name);

// Key path below a root, split at "\". A leading backslash is ignored; an
// empty path names the root. Returns false for empty components ("A\\B",
// "A\"), for names that the file format cannot hold (CR, LF, NUL) and for
// paths beyond the depth and length bounds.
bool SplitRegistryPath(std::wstring_view path, std::vector<std::u16string>& components);
// True when a value or key name can be written to a .reg file.
bool IsStorableRegistryName(std::wstring_view name);

// Walks from the tree's top through the local-machine root; nullptr when any
// step is missing.
const RegNode* FindLocalMachineKey(const RegNode& tree, const std::vector<std::u16string>& path);
RegNode* FindLocalMachineKey(RegNode& tree, const std::vector<std::u16string>& path);
const RegNode* FindLocalMachineKey(const RegNode& tree, const std::vector<std::wstring>& path);
// Creates whatever is missing on the way; the key itself counts as listed.
RegNode& CreateLocalMachineKey(RegNode& tree, const std::vector<std::u16string>& path);
