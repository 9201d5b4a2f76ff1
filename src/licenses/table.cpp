// The licence table.
#include "licenses/licenses.h"

namespace licenses {

const std::vector<Component>& Table() {
    static const std::vector<Component> table = {
        {"Inter", "font", "4.001", "https://github.com/rsms/inter",
         "Copyright 2020 The Inter Project Authors (https://github.com/rsms/inter)", "OFL-1.1", "OFL-Inter.txt",
         "Inter-{Regular,Medium,SemiBold,Bold,ExtraBold,Black,Italic}.ttf: the modern style"},
        {"Noto Serif Display", "font", "2.003", "https://github.com/notofonts/latin-greek-cyrillic",
         "Copyright 2012 Google Inc. All Rights Reserved.", "OFL-1.1", "OFL-NotoSerifDisplay.txt",
         "NotoSerifDisplay-{Regular,Bold,Italic,SemiBoldItalic}.ttf: the serif face"},
        {"Noto Sans Condensed", "font", "2.015", "https://github.com/notofonts/latin-greek-cyrillic",
         "Copyright 2015-2020 Google LLC. All Rights Reserved.", "OFL-1.1", "OFL-NotoSans.txt",
         "NotoSans-Condensed{Bold,Black}.ttf: banners and the cond-bold face"},
        {"JetBrains Mono", "font", "2.211", "https://github.com/JetBrains/JetBrainsMono",
         "Copyright 2020 The JetBrains Mono Project Authors (https://github.com/JetBrains/JetBrainsMono)", "OFL-1.1",
         "OFL-JetBrainsMono.txt", "JetBrainsMono-{Regular,Bold}.ttf: the mono face"},
        {"Playpen Sans", "font", "2.000", "https://github.com/TypeTogether/Playpen-Sans",
         "Copyright 2023 The Playpen Sans Project Authors (https://github.com/TypeTogether/Playpen-Sans)", "OFL-1.1",
         "OFL-PlaypenSans.txt", "PlaypenSans-{Regular,Bold}.ttf (static, subset): the handwritten style"},
        {"Caveat", "font", "2.000", "https://github.com/googlefonts/caveat",
         "Copyright 2014 The Caveat Project Authors (https://github.com/googlefonts/caveat)", "OFL-1.1",
         "OFL-Caveat.txt", "Caveat-{Regular,Bold}.ttf (static, subset): handwritten titles, quotes and signatures"},
    };
    return table;
}

}  // namespace licenses
