title "Menus and languages"
variable gain = 1
variable shown = 1
beginmenu "Gain"
menu "Double" _enable(gain < 8) _checkmark(gain > 1) gain = 2 * gain
menu "Reset" _enable(gain ~= 1) gain = 1
separator
menu "Show" _checkmark(shown == 1) shown = 1 - shown
endmenu
import "Gain value" _enable(true) gain = readGain(_xdata)
export "Gain value" _enable(gain > 0) _xdata = gain
beginlanguage "en;English"
header "Gain"
endlanguage
beginlanguage "fr;Francais"
header "Gain (fr)"
init shown = 2
endlanguage
figure "Gain"
draw plot([0, 1], [0, gain])
functions
{@
function g = readGain(x)
  g = str2double(x);
@}
