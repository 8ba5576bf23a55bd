#pragma once
// Box: one node of an MP4 box tree. A box owns its children (file order);
// containers additionally hold non-owning typed links to some children, set
// when the container is linked after its children were parsed. `_size` is the
// payload size (box size minus header). Boxes are built by one thread and
// only read once the parsed file is published.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class byte_buffer;
struct mp4_content_t;

class Box {
public:
  Box() = default;
  Box(std::string type, uint64_t size) : _type(std::move(type)), _size(size) {}
  virtual ~Box() = default;
  Box& operator=(const Box&) = delete;

  // Leaves: reads the fields from the payload at the parser's window cursor
  // (the window must hold the whole payload). Containers: links the children.
  virtual int parse(mp4_content_t* content);
  // Reads the fields of a leaf from its payload bytes; -1 when a count or a
  // field runs past `size`. The base class keeps nothing and succeeds.
  virtual int parse_payload(const uint8_t* data, uint64_t size);
  virtual int write_header(byte_buffer& buffer) const;
  // Leaves write header and fields; the base (containers) writes the header
  // and each child; -1 as soon as one child fails.
  virtual int serialize(byte_buffer& buffer) const;
  virtual int update_size();
  virtual uint64_t total_size() const { return _size + 8; }
  virtual bool is_leaf_class() const { return false; }

  void add_child(Box* box) { _children.emplace_back(box); }
  void add_child(std::unique_ptr<Box> box) { _children.push_back(std::move(box)); }

  std::string _type;
  uint64_t _size = 0;

protected:
  // Copies type and size, never the children; lets the head builder copy
  // parsed leaves (their copy constructors are defaulted on top of this).
  Box(const Box& other) : _type(other._type), _size(other._size) {}

public:
  std::vector<std::unique_ptr<Box>> _children;
};

// A box the toolkit does not know: parses nothing, writes nothing at all.
class uknw_box : public Box {
public:
  using Box::Box;
  int write_header(byte_buffer&) const override { return 0; }
  int serialize(byte_buffer&) const override { return 0; }
  bool is_leaf_class() const override { return true; }
};

// The path -> container flag table (23 paths); inserting keeps an existing entry.
using box_type_table = std::map<std::string, bool>;
void build_box_type_table(box_type_table& table);
// Looks the path up in a built-in copy of the table (the table is constant).
bool is_container(const std::string& path);
bool is_container(const box_type_table& table, const std::string& path);

// A new box of the class matching the last four characters of the path, with
// that type and `_size`; nullptr for a path shorter than four characters.
std::unique_ptr<Box> create_box(const std::string& path, uint64_t size);

// Header length of a box with this payload size as write_header writes it.
inline uint64_t box_header_length(uint64_t payload) {
  return payload + 8 < 0xFFFFFFFFull ? 8 : 16;
}
