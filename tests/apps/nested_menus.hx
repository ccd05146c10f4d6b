% expect: Nested menus (line 3)
beginmenu "A"
beginmenu "B"
endmenu
