// Downloads that pages start, as a browser handles them.
#pragma once

namespace weft::gtk {

/// Handles every download of the default context from here on. A download
/// goes ahead only when the window whose page started it allows it
/// (WebWindow::may_download); it is saved in the user's download folder
/// (G_USER_DIRECTORY_DOWNLOAD, the home folder when none is set up) under the
/// name the server or page suggests, made unique as "name (1).ext", "name
/// (2).ext" …: a download never replaces or removes a file that was there.
/// Does something only on the first call in the process; UI thread.
void handle_downloads();

}  // namespace weft::gtk
