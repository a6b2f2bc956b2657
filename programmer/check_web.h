#pragma once
// Check Web: fetches from the firmware FTP server the update list of a product and
// every image the list names, into the program folder's "S28", so that the
// automatic update and the manual steps find them on disk. The main window and
// the advanced form share this sequence; CheckWebVariant holds where they differ,
// and CheckWebWindow is what the sequence needs of the window it runs in.

#include <filesystem>
#include <string>
#include <vector>

#include "programmer/ftp_download_session.h"
#include "programmer/update_list.h"

class CheckWebWindow {
 public:
  virtual ~CheckWebWindow() = default;
  // Writes text into the status line and repaints the window at once.
  virtual void ShowStatus(const std::string& text) = 0;
  // Reads the fetched update list into the window's catalog.
  virtual bool ReadUpdateList() = 0;
  // The image names of the catalog just read, in the order they are fetched.
  virtual std::vector<std::string> ImageNames() = 0;
};

struct CheckWebVariant {
  // The product values the update-list name is built from.
  std::string ProductId;
  std::string ProductRevision;    // hardware suite, "01.00"
  std::string ProductFwRevision;  // firmware suite, "01.02"
  std::filesystem::path ImageFolder;  // where images go: the program folder's "S28"
  std::filesystem::path ListFolder;   // where the update list goes
  // Main window: "autoupdate.ini" is fetched into the list folder and read from
  // the image folder to choose the list name (lines holding IndexProductId), and
  // the server is connected to twice.
  bool UseIndexFile = false;
  std::string IndexProductId;
  // Whether a file that exists on the server and locally is fetched again.
  bool Overwrite = false;
  // Advanced form: a fetched list and every failed fetch are reported in the
  // status line ("Update list downloaded", "Unable to retrieve %s - %s"); the main
  // window says only "Downloading" for a fetched list.
  bool ReportFetches = false;
  // The session's time and size bounds.
  FtpDownloadSession::Limits Bounds;
};

// The main window's variant: the image folder for everything, "autoupdate.ini",
// never an overwrite.
CheckWebVariant MainWindowCheckWebVariant(const std::filesystem::path& imageFolder);
// The advanced form's: the list goes to the folder of updateListPath (the image
// folder when the path is empty); no "autoupdate.ini"; overwrite as its check box says.
CheckWebVariant AdvancedFormCheckWebVariant(const std::filesystem::path& imageFolder,
                                            const std::string& updateListPath, bool overwrite);

// "%s_%02d%02d_%02d%02d.csv" from a product ID and two revision texts; each number
// is the decimal value of a text's first (then last) two characters, the whole
// text when shorter, read as far as they are digits, kept to its low byte.
std::string CheckWebListName(const std::string& productId, const std::string& hardwareRevision,
                             const std::string& firmwareRevision);

// The image names of catalog entries in fetch order. Main window: of each entry
// whose FirmwareFile is set, FirmwareFile, ImagesE, ImageB, ImageR, ImageP, ImagesC.
// Advanced form: FirmwareFile, then each name of SecondFile's comma-separated list.
std::vector<std::string> CheckWebImageNames(const std::vector<stUpdateList>& catalog);
std::vector<std::string> CheckWebImageNames(const std::vector<stUpdateListAdv>& catalog);

// Runs the fetch from "Starting FTP update" to "FTP update finished" (or "FTP
// update failed" when no server is set, or a connection, the list or any fetch
// failed). The window has taken its product values before. True when everything
// was fetched or present.
bool RunCheckWeb(CheckWebWindow& window, const CheckWebVariant& variant);
