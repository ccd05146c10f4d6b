variable gain = 1
variable shown = 1
% Each language section holds the title, the help and the menus in that
% language: choosing a language switches all three.
beginlanguage "en;English"
title "Menus and languages"
help
{@
The Gain menu doubles the gain (up to 8) and resets it to 1; Show switches
the line on and off. The gain can also be copied and pasted as data.
@}
beginmenu "Gain"
menu "Double" _enable(gain < 8) _checkmark(gain > 1) gain = 2 * gain
menu "Reset" _enable(gain ~= 1) gain = 1
separator
menu "Show" _checkmark(shown == 1) shown = 1 - shown
endmenu
endlanguage
beginlanguage "fr;Francais"
title "Menus et langues"
help
{@
Le menu Gain double le gain (jusqu'a 8) et le remet a 1 ; Afficher montre
ou cache la droite. Le gain se copie et se colle aussi comme donnee.
@}
beginmenu "Gain"
menu "Doubler" _enable(gain < 8) _checkmark(gain > 1) gain = 2 * gain
menu "Remettre a 1" _enable(gain ~= 1) gain = 1
separator
menu "Afficher" _checkmark(shown == 1) shown = 1 - shown
endmenu
init shown = 0
endlanguage
import "Gain value" _enable(true) gain = readGain(_xdata)
export "Gain value" _enable(gain > 0) _xdata = gain
figure "Gain"
draw drawGain(gain, shown)
functions
{@
function g = readGain(x)
  g = str2double(x);

function drawGain(gain, shown)
  if shown == 1
    plot([0, 1], [0, gain]);
  end
  scale('linlin', [0 1 0 8]);
@}
