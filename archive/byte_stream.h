// Block readers and writers that the codec moves its bytes through: over an
// open DOS file at its current position, or over memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/status.h"
#include "platform/dos_files.h"

namespace kelp {

// A source of bytes read in blocks.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to count bytes; *got receives the number read (0 at the end). 0 or the DOS error.
  virtual StatusCode Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) = 0;
  // True when no byte is left; only a hint, a reader may answer false and then give 0 bytes.
  virtual bool AtEnd() { return false; }
};

// A destination of bytes written in blocks.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // Writes count bytes; 0, 101 when fewer were written, or the DOS error.
  virtual StatusCode Write(const std::uint8_t* buffer, std::uint32_t count) = 0;
};

// Reads an open file from its current position.
class FileByteReader : public ByteReader {
 public:
  explicit FileByteReader(dos::File& file) : file_(file) {}
  StatusCode Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) override;
  bool AtEnd() override;

 private:
  dos::File& file_;
};

// Writes an open file at its current position.
class FileByteWriter : public ByteWriter {
 public:
  explicit FileByteWriter(dos::File& file) : file_(file) {}
  StatusCode Write(const std::uint8_t* buffer, std::uint32_t count) override;

 private:
  dos::File& file_;
};

// Reads a block of memory from its start.
class MemoryByteReader : public ByteReader {
 public:
  explicit MemoryByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  StatusCode Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) override;
  bool AtEnd() override { return position_ == bytes_.size(); }
  // True once a read found no byte left: the reader was asked beyond its bytes.
  bool overran() const { return overran_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool overran_ = false;
};

// Appends to a byte vector.
class VectorByteWriter : public ByteWriter {
 public:
  explicit VectorByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  StatusCode Write(const std::uint8_t* buffer, std::uint32_t count) override;

 private:
  std::vector<std::uint8_t>& out_;
};

}  // namespace kelp
