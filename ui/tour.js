// The feature tour is not built yet; nothing runs here.
"use strict";
