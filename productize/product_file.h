#pragma once
// The product list "QRXProducts.ini" and the product files "<product>.ini" in the
// "S28" folder of the current folder. The list holds one product name per line; a
// product file holds its values on the even lines 2 to 16.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ProductFileValues {
  std::string UpdateList;     // line 2: the update list, relative to the S28 folder
  uint32_t SetupMode = 0;     // line 4
  uint32_t ModuleCount = 0;   // line 6
  uint32_t SensorEE = 0;      // line 8
  uint32_t LoadFirmware = 0;  // line 10
  uint32_t FixedAddress = 0;  // line 12
  std::string Baud;           // line 14: a decimal baud rate
  uint32_t Rack = 0;          // line 16
  // Line 2 as written when it would leave the S28 folder (UpdateList is then empty).
  std::string RefusedUpdateList;
};

// A number as the C library reads unsigned text with automatic base (decimal, 0x
// hexadecimal, leading 0 octal), stopping at the first character that does not
// fit; no digits give 0 and a value above 32 bits reads as 4294967295.
uint32_t ProductNumber(const std::string& text);

// A name that names a file in one folder: not empty, no separator, not "." or "..".
bool IsBareFileName(const std::string& name);
// A relative path that stays below its folder: no root, no drive, no "..".
// Both "\" and "/" separate.
bool IsContainedRelativePath(const std::string& path);

// <folder>/S28/QRXProducts.ini
std::string ProductListPath(const std::string& currentFolder);
// <folder>/S28/<product>.ini; the product name is taken as it is, so the caller
// checks it with IsBareFileName first.
std::string ProductFilePath(const std::string& currentFolder, const std::string& product);

// Every line of the product list (CR and trailing blanks trimmed), a last empty
// line included; nothing when the file does not open.
std::optional<std::vector<std::string>> ReadProductList(const std::string& path);

// The values of a product file, each starting from zero or empty, so that a short
// file never keeps another product's values. A line 2 that would leave the S28
// folder reads as empty and is kept in RefusedUpdateList. Nothing when the file
// does not open.
std::optional<ProductFileValues> ReadProductFile(const std::string& path);

// Reads the product file of product from currentFolder's S28 folder. A product name
// that is not a bare file name does not open. path receives the full path tried.
std::optional<ProductFileValues> ReadProductFileOf(const std::string& currentFolder, const std::string& product,
                                                   std::string& path);

// The serial-number field of a module: 10 characters.
constexpr size_t kSerialNumberField = 10;
// A serial number that can be written: 1 to 10 characters.
bool SerialNumberFits(const std::string& serial);
