// The words of --help and --version: the tool's and each verb's description and footer.
#pragma once

extern const char kVersion[];
extern const char kDescription[];
extern const char kFooter[];
extern const char kInfoFooter[];
extern const char kConvertFooter[];
extern const char kShowFooter[];
