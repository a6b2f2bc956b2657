#pragma once
// Update lists: comma-separated files that say, for each module class and type and
// each range of module serial numbers, which firmware and EEPROM images belong to
// a product revision. Three windows read them into catalogs of their own records:
// the main window (stUpdateList), the advanced form (stUpdateListAdv) and
// productization step 2 (strUpdateList).
//
// Line format: fields separated by commas, a line normally ending with a comma
// after its last file name; a line beginning with "Version 1" is skipped.
//   1 class (hex)  2 type (hex)  3 byte (hex)  4 firmware revision "1.02"
//   5 byte (hex)  6 lowest serial  7 highest serial  8 firmware image  9.. images
// An empty field (",,") among fields 1 to 8 keeps the value the previous line gave
// it; image names start empty on every line. A field with no comma after it reads
// as empty text, except the one field each reader takes to the end of the line. A
// line is an entry once its 8th field was read.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Fields 1 to 8, the same in every record.
struct stUpdateListHead {
  uint8_t Class = 0;
  uint8_t Type = 0;
  uint8_t Byte3 = 0;
  std::string FwRevision;  // one major digit, a point, two minor digits
  uint8_t Byte5 = 0;
  std::string SerialMin;
  std::string SerialMax;
  std::string FirmwareFile;
};

// The main window's entry: fields 9 to 16 filed by their memory letter.
struct stUpdateList : stUpdateListHead {
  std::string ImageB;
  std::array<std::string, 8> ImagesC;  // 'C' image of field 9 + i
  std::string ImageP;
  std::string ImageR;
  std::array<uint8_t, 8> AreasC {};
  std::array<std::string, 4> ImagesE;  // EEPROM areas 8, 9, A and B
  std::array<uint8_t, 4> AreasE {};
  uint8_t AreaP = 0;
};

// The advanced form's entry: everything after the 8th comma in one text.
struct stUpdateListAdv : stUpdateListHead {
  std::string SecondFile;
  uint8_t SecondArea = 0;
};

// Productization step 2's entry: main EEPROM ('E'), patch ('P') and sensor image.
struct strUpdateList : stUpdateListHead {
  std::string MainEeFile;
  std::string PatchEeFile;
  std::string SensorEeFile;  // at most 18 characters
  uint8_t EeArea = 0;
};

// Parse the lines of a list into entries, in file order, replacing what entries
// held. False, with error naming the line, when an entry names a file that is not a
// bare file name; entries (and csvFormatError) are then left as they were.
// The step-2 form sets csvFormatError to 1 when a line's 9th field is not an 'E'
// image or its 10th not a 'P' image (or either ends the line); it never clears it.
bool ParseUpdateList(const std::vector<std::string>& lines, std::vector<stUpdateList>& entries,
                     std::string& error);
bool ParseUpdateList(const std::vector<std::string>& lines, std::vector<stUpdateListAdv>& entries,
                     std::string& error);
bool ParseUpdateList(const std::vector<std::string>& lines, std::vector<strUpdateList>& entries,
                     uint8_t& csvFormatError, std::string& error);

// The readers behind the windows' GetUpdateList and ReadUpdateProfile: each read
// starts a fresh catalog. A file that does not open, or a list that names a file
// outside its folder, is reported in a box and gives false with the catalog kept.
bool ReadUpdateList(const std::filesystem::path& path, std::vector<stUpdateList>& catalog);
bool ReadUpdateList(const std::filesystem::path& path, std::vector<stUpdateListAdv>& catalog);
bool ReadUpdateList(const std::filesystem::path& path, std::vector<strUpdateList>& catalog,
                    uint8_t& csvFormatError);
