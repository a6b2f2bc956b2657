#include "programmer/check_web.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/ui.h"
#include "programmer/catalog_text.h"
#include "programmer/ftp_download_session.h"
#include "programmer/ftp_settings.h"
#include "programmer/update_list_selection.h"

namespace fs = std::filesystem;

namespace {

const char kIndexFile[] = "autoupdate.ini";

// The decimal value of the leading digits of text, kept to its low byte.
int RevisionNumber(std::string_view text) {
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return static_cast<int>(value & 0xFF);
}

// The list folder exists or is made one level deep; false only when it was
// missing beside an existing parent and could not be made.
bool ListFolderReady(const fs::path& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0 || errno != ENOENT) return true;
  struct stat parent {};
  if (stat(folder.parent_path().c_str(), &parent) != 0) return true;  // left to the fetches to fail
  return mkdir(folder.c_str(), 0777) == 0;
}

}  // namespace

CheckWebVariant MainWindowCheckWebVariant(const fs::path& imageFolder) {
  CheckWebVariant v;
  v.ImageFolder = imageFolder;
  v.ListFolder = imageFolder;
  v.UseIndexFile = true;
  return v;
}

CheckWebVariant AdvancedFormCheckWebVariant(const fs::path& imageFolder, const std::string& updateListPath,
                                            bool overwrite) {
  CheckWebVariant v;
  v.ImageFolder = imageFolder;
  v.ListFolder = updateListPath.empty() ? imageFolder : fs::path(updateListPath).parent_path();
  v.Overwrite = overwrite;
  v.ReportFetches = true;
  return v;
}

std::string CheckWebListName(const std::string& productId, const std::string& hardwareRevision,
                             const std::string& firmwareRevision) {
  auto first = [](const std::string& t) { return RevisionNumber(TextLeft(t, 2)); };
  auto last = [](const std::string& t) { return RevisionNumber(TextRight(t, 2)); };
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "_%02d%02d_%02d%02d.csv", first(hardwareRevision), last(hardwareRevision),
                first(firmwareRevision), last(firmwareRevision));
  return productId + suffix;
}

std::vector<std::string> CheckWebImageNames(const std::vector<stUpdateList>& catalog) {
  std::vector<std::string> names;
  for (const stUpdateList& e : catalog) {
    if (e.FirmwareFile.empty()) continue;
    std::vector<const std::string*> fields = {&e.FirmwareFile};
    for (const auto& n : e.ImagesE) fields.push_back(&n);
    fields.insert(fields.end(), {&e.ImageB, &e.ImageR, &e.ImageP});
    for (const auto& n : e.ImagesC) fields.push_back(&n);
    for (const std::string* n : fields) {
      if (!n->empty()) names.push_back(*n);
    }
  }
  return names;
}

std::vector<std::string> CheckWebImageNames(const std::vector<stUpdateListAdv>& catalog) {
  std::vector<std::string> names;
  for (const stUpdateListAdv& e : catalog) {
    if (!e.FirmwareFile.empty()) names.push_back(e.FirmwareFile);
    // SecondFile holds everything after the 8th comma: each name in it on its own.
    for (size_t start = 0; start <= e.SecondFile.size();) {
      size_t comma = e.SecondFile.find(',', start);
      if (comma == std::string::npos) comma = e.SecondFile.size();
      if (comma > start) names.push_back(e.SecondFile.substr(start, comma - start));
      start = comma + 1;
    }
  }
  return names;
}

bool RunCheckWeb(CheckWebWindow& window, const CheckWebVariant& v) {
  window.ShowStatus("Starting FTP update");

  FtpDownloadSession session;
  session.Bounds = v.Bounds;
  const FtpSettings settings = LoadFtpSettings();
  ApplyFtpSettings(settings, session);
  // No server is built in: say where to set one, instead of a bare failure.
  if (settings.HostName.empty()) {
    platform::ShowMessage("No FTP server is set for Check Web.\nEnter its host name as Host in section [" +
                              std::string(kFtpSection) + "] of " + settings.File,
                          platform::MB_OK | platform::MB_ICONWARNING);
    window.ShowStatus("FTP update failed");
    return false;
  }

  if (!ListFolderReady(v.ListFolder)) {
    window.ShowStatus("Update directory does not exist, couldn't create it.");
    return false;
  }
  if (v.ProductRevision.empty()) {
    platform::GetUi().MessageBox("Product ID not found", "Error", platform::MB_OK);
    window.ShowStatus("FTP update failed");
    return false;
  }
  std::string listName = CheckWebListName(v.ProductId, v.ProductRevision, v.ProductFwRevision);
  // The product ID comes from the module: its name is asked for and stored only
  // as a bare file name.
  if (!IsBareFileName(listName)) {
    ShowListError("The product ID \"" + v.ProductId + "\" does not give a plain update-list name");
    window.ShowStatus("FTP update failed");
    return false;
  }

  if (v.UseIndexFile) {
    // Always the server's copy; the choice below falls back to the built name.
    if (session.ConnectToFolder()) session.DownloadFile(kIndexFile, (v.ListFolder / kIndexFile).string());
    const fs::path index = v.ImageFolder / kIndexFile;
    std::vector<std::string> lines;
    std::string error;
    if (!ReadListLines(index, lines, error)) {
      platform::ShowMessage("Error: Unable to open " + index.string(), platform::MB_OK);
    } else {
      // A line that is not a bare file name is not used (choice.name stays empty).
      UpdateListChoice choice = SelectUpdateListName(lines, v.IndexProductId, v.ProductRevision);
      if (!choice.name.empty()) listName = choice.name;
    }
  }

  bool complete = session.ConnectToFolder();
  if (complete) {
    const fs::path listPath = v.ListFolder / listName;
    const bool present = session.RemoteAndLocalExist(listName, listPath.string());
    if (!present || v.Overwrite) {
      if (session.DownloadFile(listName, listPath.string())) {
        if (!v.ReportFetches) window.ShowStatus("Downloading");
        else window.ShowStatus(present ? "Update list downloaded w/overwrite" : "Update list downloaded");
      } else {
        complete = false;
        if (v.ReportFetches) window.ShowStatus("Unable to retrieve " + listName + " - " + session.ErrorText);
      }
    }

    if (!window.ReadUpdateList()) {
      window.ShowStatus("Could not process update list");
      complete = false;
    } else {
      for (const std::string& name : window.ImageNames()) {
        const fs::path local = v.ImageFolder / name;
        if (!v.Overwrite && session.RemoteAndLocalExist(name, local.string())) continue;
        if (!session.DownloadFile(name, local.string())) {
          complete = false;
          if (v.ReportFetches) window.ShowStatus("Unable to retrieve " + name + " - " + session.ErrorText);
        }
      }
    }
  }

  session.Close();
  window.ShowStatus(complete ? "FTP update finished" : "FTP update failed");
  return complete;
}
