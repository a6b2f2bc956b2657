// Record loaders: each S2 record of the file is written to the module, one memory
// write per line. The whole file is read and found sound first, and the writes go
// out from what was read: a fault in its last line must not leave the module with
// half an image, and a file changed during the load must not change what is sent.

#include <functional>
#include <vector>

#include "modulelink/checked_image.h"
#include "modulelink/image_loader_support.h"
#include "modulelink/module_link.h"
#include "modulelink/srecord_reader.h"

using image_loader::Memory;
using image_loader::RecordImage;

namespace {

struct RecordLoad {
  Memory memory;
  bool longTimeout;
  bool portBeforeFile;
  int attempts;  // per record
  std::function<bool(const SRecord&)> write;
};

// image gives the records to send, or nullptr after the box that refuses its file;
// it is asked once, between the port openings of loaders that open it before and
// after the file.
bool LoadRecords(CModuleLink& link, ProgressSink* progress, const RecordLoad& load,
                 const std::function<const RecordImage*()>& image) {
  ReportProgress(progress, 0);
  image_loader::PortCloser closer(link);
  if (load.portBeforeFile && !link.OpenPort(load.longTimeout)) return false;
  const RecordImage* records = image();
  if (!records) return false;
  if (!load.portBeforeFile && !link.OpenPort(load.longTimeout)) return false;

  bool result = false;
  for (size_t i = 0; i < records->Size(); ++i) {
    const SRecord record = records->At(i);
    result = false;
    for (int attempt = 0; attempt < load.attempts && !result && !link.PortHandle.LineLost(); ++attempt) {
      result = load.write(record);
    }
    if (!result) {
      image_loader::ShowWarning(image_loader::WriteFailureText(load.memory, link));
      break;
    }
    ReportProgress(progress, records->Percent(i));
  }
  // The lines after the last record (S5, S8) count too: a whole load shows 100.
  if (result) ReportProgress(progress, 100);
  link.ClosePort();
  ReportProgress(progress, 0);
  return result;
}

// Where an EEPROM area keeps the revision of the image it holds: major at 0x52,
// minor at 0x54. An update compares it before it loads an image into the area.
constexpr uint16_t kRevisionFirst = 0x52;
constexpr uint16_t kRevisionLast = 0x54;

bool HoldsRevision(const SRecord& record) {
  for (size_t i = 0; i < record.size; ++i) {
    const uint16_t at = static_cast<uint16_t>(record.Address16() + i);
    if (at >= kRevisionFirst && at <= kRevisionLast) return true;
  }
  return false;
}

// The records of an area image in the order they go out: those holding the area's
// revision last, so that a load cut short leaves the old revision and the next
// update finds the image newer and loads it whole. The deferred records carry what
// the whole file leaves at their addresses, so that a record the file lays over
// them later still wins: a whole load leaves the area as the file order would.
// The progress each record shows stays in file order.
RecordImage RevisionLast(const RecordImage& image) {
  std::vector<uint8_t> area(0x10000);
  for (size_t i = 0; i < image.Size(); ++i) {
    const SRecord r = image.At(i);
    for (size_t k = 0; k < r.size; ++k) area[static_cast<uint16_t>(r.Address16() + k)] = r.data[k];
  }
  RecordImage ordered;
  std::vector<SRecord> deferred;
  for (size_t i = 0; i < image.Size(); ++i) {
    if (HoldsRevision(image.At(i))) deferred.push_back(image.At(i));
    else ordered.Add(image.At(i), image.Percent(ordered.Size()));
  }
  std::vector<uint8_t> bytes;
  for (SRecord r : deferred) {
    bytes.resize(r.size);
    for (size_t k = 0; k < r.size; ++k) bytes[k] = area[static_cast<uint16_t>(r.Address16() + k)];
    r.data = bytes.data();
    ordered.Add(r, image.Percent(ordered.Size()));
  }
  return ordered;
}

// LoadRecords of a file, read once; revisionLast sends it by RevisionLast.
bool LoadRecordFile(CModuleLink& link, ProgressSink* progress, const std::string& file, const RecordLoad& load,
                    bool revisionLast = false) {
  RecordImage image;
  RecordImage ordered;
  return LoadRecords(link, progress, load, [&]() -> const RecordImage* {
    if (!image_loader::Accepted(image_loader::ReadRecords(file, image))) return nullptr;
    if (!revisionLast) return &image;
    ordered = RevisionLast(image);
    return &ordered;
  });
}

constexpr int kRamAttempts = 3;

RecordLoad FlashLoad(CModuleLink& link, int index) {
  return {Memory::Flash, false, true, 1, [&link, index](const SRecord& r) {
            return link.WriteDataToFlash(static_cast<uint8_t>(r.size), index, r.address, r.data);
          }};
}

}  // namespace

bool CModuleLink::WriteRAMFromFile(ProgressSink* progress, const std::string& file, int index) {
  (void)ModuleList.at(static_cast<size_t>(index));
  return LoadRecordFile(*this, progress, file,
                        {Memory::Ram, false, true, kRamAttempts, [&](const SRecord& r) {
                           return WriteDataToRAM(static_cast<uint8_t>(r.size), index, r.address, r.data);
                         }});
}

bool CModuleLink::WriteEEFromFile(int index, const std::string& file, ProgressSink* progress) {
  (void)ModuleList.at(static_cast<size_t>(index));
  return LoadRecordFile(*this, progress, file, {Memory::Eeprom, true, false, 1, [&](const SRecord& r) {
                                                  return WriteDataToEE(static_cast<uint8_t>(r.size), index,
                                                                       r.Address16(), r.data);
                                                }});
}

bool CModuleLink::WriteEEAreaFromFile(uint8_t area, int index, const std::string& file, ProgressSink* progress) {
  (void)ModuleList.at(static_cast<size_t>(index));
  return LoadRecordFile(*this, progress, file,
                        {Memory::Eeprom, true, false, 1,
                         [&](const SRecord& r) {
                           return WriteDataToEEArea(area, static_cast<uint8_t>(r.size), index, r.Address16(),
                                                    r.data);
                         }},
                        true);
}

bool CModuleLink::WriteFlashFromFile(ProgressSink* progress, const std::string& file, int index) {
  (void)ModuleList.at(static_cast<size_t>(index));
  return LoadRecordFile(*this, progress, file, FlashLoad(*this, index));
}

bool CModuleLink::WriteFlashFromFile(ProgressSink* progress, const RecordImage& image, int index) {
  (void)ModuleList.at(static_cast<size_t>(index));
  return LoadRecords(*this, progress, FlashLoad(*this, index), [&] { return &image; });
}
