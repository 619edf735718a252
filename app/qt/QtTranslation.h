// Qt's own user texts (standard buttons, the print, file and colour dialogs) in Korean, like the
// program's own texts, whatever the desktop's language.
#pragma once

namespace norvel {

// Loads Qt's Korean catalogue from Qt's translations folder into the running application. False
// when the catalogue is not installed; Qt's texts then stay English.
bool LoadQtKoreanTranslation();

}  // namespace norvel
