// A Picasa database of this machine's settings for the tests: one album "Sea" of the two photos
// p1.jpg and p2.jpg in <folder>/pics/sea, the database in <folder>/db.
#pragma once
#include <string>

#include "testsupport.h"
#include "yb_picasa.h"

// The photos' folder, <folder>/pics.
inline std::string make_picasa_sea(const kt::TempDir& folder) {
    const std::string db = folder / "db", pics = folder / "pics";
    kt::mkdirs(db + "/2008");
    kt::mkdirs(pics + "/sea");
    kt::write_file(pics + "/sea/p1.jpg", "one");
    kt::write_file(pics + "/sea/p2.jpg", "two!");
    kt::write_file(db + "/2008/sea.pal",
                   "<property name=\"name\" type=\"string\" value=\"Sea\"/>\n"
                   "<filename>$My Pictures\\sea\\p1.jpg</filename>\n"
                   "<filename>$My Pictures\\sea\\p2.jpg</filename>\n");
    picasa_set_param(("PICASA_HOME=" + db + ";PICASA_USER=anna;PICASA_HOME_USER=" + folder.path() +
                      ";My Pictures=" + pics)
                         .c_str());
    return pics;
}
