// Record loaders: each S2 record of the file is written to the module as soon as it
// is read, one memory write per line, once the whole file has been read and found
// sound.

#include <functional>

#include "modulelink/image_loader_support.h"
#include "modulelink/module_link.h"
#include "modulelink/srecord_reader.h"

using image_loader::Memory;

namespace {

struct RecordLoad {
  Memory memory;
  bool longTimeout;
  bool portBeforeFile;
  int attempts;  // per record
  std::function<bool(const SRecord&)> write;
};

bool LoadRecords(CModuleLink& link, ProgressSink* progress, const std::string& file, const RecordLoad& load) {
  ReportProgress(progress, 0);
  image_loader::PortCloser closer(link);
  if (load.portBeforeFile && !link.OpenPort(load.longTimeout)) return false;
  // The whole file is read before the first write: a fault in its last line must
  // not leave the module with half an image.
  if (!image_loader::CheckImage(file)) return false;
  SRecordReader reader;
  if (!reader.Open(file)) return image_loader::Accepted(image_loader::OpenRefusal(file, reader));
  if (!load.portBeforeFile && !link.OpenPort(load.longTimeout)) return false;

  bool result = false;
  SRecord record;
  SRecordReader::Status status;
  while ((status = reader.Next(record)) == SRecordReader::Status::Record) {
    result = false;
    for (int attempt = 0; attempt < load.attempts && !result && !link.PortHandle.LineLost(); ++attempt) {
      result = load.write(record);
    }
    if (!result) {
      image_loader::ShowWarning(image_loader::WriteFailureText(load.memory, link));
      break;
    }
    const uint64_t length = reader.FileLength();
    ReportProgress(progress, length ? static_cast<int>(reader.BytesRead() * 100 / length) : 0);
  }
  if (status == SRecordReader::Status::Error) {
    image_loader::ShowWarning(image_loader::ImageRefusal(reader.ErrorText(), file));
    result = false;
  }
  // The lines after the last record (S5, S8) count too: a whole load shows 100.
  if (status == SRecordReader::Status::End && result) ReportProgress(progress, 100);
  link.ClosePort();
  ReportProgress(progress, 0);
  return result;
}

constexpr int kRamAttempts = 3;

}  // namespace

bool CModuleLink::WriteRAMFromFile(ProgressSink* progress, const std::string& file, int index) {
  (void)ModuleList.at(static_cast<size_t>(index));
  return LoadRecords(*this, progress, file,
                     {Memory::Ram, false, true, kRamAttempts, [&](const SRecord& r) {
                        return WriteDataToRAM(static_cast<uint8_t>(r.size), index, r.address, r.data);
                      }});
}

bool CModuleLink::WriteEEFromFile(int index, const std::string& file, ProgressSink* progress) {
  (void)ModuleList.at(static_cast<size_t>(index));
  return LoadRecords(*this, progress, file, {Memory::Eeprom, true, false, 1, [&](const SRecord& r) {
                                               return WriteDataToEE(static_cast<uint8_t>(r.size), index,
                                                                    r.Address16(), r.data);
                                             }});
}

bool CModuleLink::WriteEEAreaFromFile(uint8_t area, int index, const std::string& file, ProgressSink* progress) {
  (void)ModuleList.at(static_cast<size_t>(index));
  return LoadRecords(*this, progress, file, {Memory::Eeprom, true, false, 1, [&](const SRecord& r) {
                                               return WriteDataToEEArea(area, static_cast<uint8_t>(r.size),
                                                                        index, r.Address16(), r.data);
                                             }});
}

bool CModuleLink::WriteFlashFromFile(ProgressSink* progress, const std::string& file, int index) {
  (void)ModuleList.at(static_cast<size_t>(index));
  return LoadRecords(*this, progress, file, {Memory::Flash, false, true, 1, [&](const SRecord& r) {
                                               return WriteDataToFlash(static_cast<uint8_t>(r.size), index,
                                                                       r.address, r.data);
                                             }});
}
