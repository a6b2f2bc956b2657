#include "programmer/update_list.h"

#include <optional>
#include <string_view>

#include "programmer/catalog_text.h"
#include "programmer/firmware_file_name.h"

namespace {

constexpr std::string_view kVersionLine = "Version 1";

// One line split at its commas. Field n (from 1) runs from after comma n-1 to comma
// n; the last field is the text after the last comma, the field that ends the line.
class ListFields {
 public:
  explicit ListFields(std::string_view line) : line_(line) {
    starts_.push_back(0);
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == ',') starts_.push_back(i + 1);
    }
  }

  bool Has(size_t n) const { return n >= 1 && n <= starts_.size(); }
  bool EndsLine(size_t n) const { return n == starts_.size(); }

  // The text field n gives, or nothing when the line lacks the field or it is an
  // empty field followed by a comma (not read: the record keeps its value). The
  // field that ends the line reads as empty text unless it may end the line.
  std::optional<std::string_view> Read(size_t n, bool mayEndLine) const {
    if (!Has(n)) return std::nullopt;
    if (EndsLine(n)) return mayEndLine ? line_.substr(starts_[n - 1]) : std::string_view();
    std::string_view text = line_.substr(starts_[n - 1], starts_[n] - 1 - starts_[n - 1]);
    if (text.empty()) return std::nullopt;
    return text;
  }

  // Field n and everything after it, commas included (a field that takes the rest
  // of the line); nothing when the line lacks it or it is an empty field.
  std::optional<std::string_view> Rest(size_t n) const {
    if (!Has(n)) return std::nullopt;
    std::string_view rest = line_.substr(starts_[n - 1]);
    if (rest.starts_with(',')) return std::nullopt;
    return rest;
  }

 private:
  std::string_view line_;
  std::vector<size_t> starts_;
};

// Fields 1 to 8 into the working record; true when the 8th was read (an entry).
bool ReadHead(const ListFields& fields, stUpdateListHead& record) {
  auto hex = [&fields](size_t n, uint8_t& out) {
    if (auto v = fields.Read(n, false)) out = static_cast<uint8_t>(ReadUnsigned32(*v, 16));
  };
  auto text = [&fields](size_t n, std::string& out) {
    if (auto v = fields.Read(n, false)) out = *v;
  };
  hex(1, record.Class);
  hex(2, record.Type);
  hex(3, record.Byte3);
  text(4, record.FwRevision);
  hex(5, record.Byte5);
  text(6, record.SerialMin);
  text(7, record.SerialMax);
  auto firmware = fields.Read(8, false);
  if (firmware) record.FirmwareFile = *firmware;
  return firmware.has_value();
}

char MemoryLetter(std::string_view name) { return name.size() > 5 ? name[5] : '\0'; }

// The image fields each reader fills from one line (the working record's fields
// 1 to 8 carry over; its image names start empty on every line). `parsed` is the
// last name ParseFirmwareFileName accepted in this read: a shorter name takes its
// area byte from it.
void ReadImages(const ListFields& fields, stUpdateList& r, FirmwareFileInfo& parsed, uint8_t&) {
  for (size_t n = 9; n <= 16; ++n) {
    auto field = fields.Read(n, n == 10);
    if (!field || field->empty()) continue;
    std::string name(*field);
    ParseFirmwareFileName(name, parsed);
    switch (MemoryLetter(name)) {
      case 'E': {
        static constexpr std::string_view kAreas = "89AB";
        size_t slot = name.size() > 6 ? kAreas.find(name[6]) : std::string_view::npos;
        if (slot != std::string_view::npos) {
          r.ImagesE[slot] = name;
          r.AreasE[slot] = parsed.Area;
        }
        break;
      }
      case 'B':
        r.ImageB = name;
        break;
      case 'C':
        r.ImagesC[n - 9] = name;
        r.AreasC[n - 9] = parsed.Area;
        break;
      case 'P':
        r.ImageP = name;
        r.AreaP = parsed.Area;
        break;
      case 'R':
        r.ImageR = name;
        break;
      default:
        break;
    }
  }
}

void ReadImages(const ListFields& fields, stUpdateListAdv& r, FirmwareFileInfo& parsed, uint8_t&) {
  if (auto rest = fields.Rest(9)) {
    r.SecondFile = *rest;
    if (ParseFirmwareFileName(r.SecondFile, parsed)) r.SecondArea = parsed.Area;
  }
}

void ReadImages(const ListFields& fields, strUpdateList& r, FirmwareFileInfo& parsed, uint8_t& formatError) {
  auto image = [&](std::optional<std::string_view> field, std::string& out) {
    if (!field) return;
    out = *field;
    if (ParseFirmwareFileName(out, parsed)) r.EeArea = parsed.Area;
  };
  auto main = fields.Read(9, false);
  auto patch = fields.Read(10, false);
  auto sensor = fields.Rest(11);
  image(main, r.MainEeFile);
  image(patch, r.PatchEeFile);
  image(sensor ? std::optional(sensor->substr(0, kFirmwareFileNameLength)) : std::nullopt, r.SensorEeFile);
  // A field that ends the line reads as empty, so it fails its letter too.
  if (main && MemoryLetter(*main) != 'E') formatError = 1;
  if (patch && MemoryLetter(*patch) != 'P') formatError = 1;
}

void ClearImages(stUpdateList& r) {
  r.ImageB.clear();
  r.ImageP.clear();
  r.ImageR.clear();
  for (auto& name : r.ImagesC) name.clear();
  for (auto& name : r.ImagesE) name.clear();
}
void ClearImages(stUpdateListAdv& r) { r.SecondFile.clear(); }
void ClearImages(strUpdateList& r) {
  r.MainEeFile.clear();
  r.PatchEeFile.clear();
  r.SensorEeFile.clear();
}

std::vector<const std::string*> FileNames(const stUpdateList& r) {
  std::vector<const std::string*> names = {&r.FirmwareFile, &r.ImageB, &r.ImageP, &r.ImageR};
  for (const auto& name : r.ImagesC) names.push_back(&name);
  for (const auto& name : r.ImagesE) names.push_back(&name);
  return names;
}
std::vector<const std::string*> FileNames(const stUpdateListAdv& r) { return {&r.FirmwareFile, &r.SecondFile}; }
std::vector<const std::string*> FileNames(const strUpdateList& r) {
  return {&r.FirmwareFile, &r.MainEeFile, &r.PatchEeFile, &r.SensorEeFile};
}

template <class Record>
bool Parse(const std::vector<std::string>& lines, std::vector<Record>& entries, uint8_t& formatError,
           std::string& error) {
  std::vector<Record> read;
  Record working;
  FirmwareFileInfo parsed;
  uint8_t formatFlag = formatError;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = ListLineText(lines[i]);
    if (line.starts_with(kVersionLine)) continue;
    ListFields fields(line);
    ClearImages(working);
    if (!ReadHead(fields, working)) continue;
    ReadImages(fields, working, parsed, formatFlag);
    for (const std::string* name : FileNames(working)) {
      if (!name->empty() && !IsBareFileName(*name)) {
        error = "line " + std::to_string(i + 1) + " names \"" + *name + "\", which is not a plain file name";
        return false;
      }
    }
    read.push_back(working);
  }
  entries = std::move(read);
  formatError = formatFlag;
  return true;
}

template <class Record, class... Flag>
bool ReadFile(const std::filesystem::path& path, std::vector<Record>& catalog, Flag&... formatError) {
  std::vector<std::string> lines;
  std::string error;
  if (!ReadListLines(path, lines, error)) {
    ShowListError(error);
    return false;
  }
  if (!ParseUpdateList(lines, catalog, formatError..., error)) {
    ShowListError("Update list " + path.string() + " refused: " + error);
    return false;
  }
  return true;
}

}  // namespace

bool ParseUpdateList(const std::vector<std::string>& lines, std::vector<stUpdateList>& entries,
                     std::string& error) {
  uint8_t unused = 0;
  return Parse(lines, entries, unused, error);
}

bool ParseUpdateList(const std::vector<std::string>& lines, std::vector<stUpdateListAdv>& entries,
                     std::string& error) {
  uint8_t unused = 0;
  return Parse(lines, entries, unused, error);
}

bool ParseUpdateList(const std::vector<std::string>& lines, std::vector<strUpdateList>& entries,
                     uint8_t& csvFormatError, std::string& error) {
  return Parse(lines, entries, csvFormatError, error);
}

bool ReadUpdateList(const std::filesystem::path& path, std::vector<stUpdateList>& catalog) {
  return ReadFile(path, catalog);
}

bool ReadUpdateList(const std::filesystem::path& path, std::vector<stUpdateListAdv>& catalog) {
  return ReadFile(path, catalog);
}

bool ReadUpdateList(const std::filesystem::path& path, std::vector<strUpdateList>& catalog,
                    uint8_t& csvFormatError) {
  return ReadFile(path, catalog, csvFormatError);
}
