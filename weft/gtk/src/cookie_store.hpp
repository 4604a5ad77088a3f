// Where the default web context keeps its cookies between launches.
#pragma once

namespace weft::gtk {

/// Keeps the default context's cookies in $XDG_DATA_HOME/{program name}/cookies.sqlite
/// (WebKitGTK keeps them in memory only unless told a file). The folder and the
/// store are the user's alone (0700 and 0600), and are made so when they exist
/// with wider modes; when they can't be (another owner, not a folder or a
/// file), cookies stay in memory, with one line on standard error. Does
/// something only on the first call in the process; call it before the first
/// web view exists.
void keep_cookies();

}  // namespace weft::gtk
