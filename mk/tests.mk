# the tests' own builds: the library's main around a p9main of the test's,
# and the objects the link's guard must refuse, or pass

# the library's own main, around a p9main of the test's
$(O)/test/main: $(O)/host/test/main.o $(O)/host/main.o $(HOSTLIB)
	@mkdir -p $(@D)
	$(HOSTCXX) $(HOSTCXXFLAGS) -o $@ $^

UNITS += $(O)/test/main

# compiled as the programs' own objects are (the recipe of $(O)/kernfs/%.o)
GUARDOBJ = $(patsubst test/guard/%.cc,$(O)/test/guard/%.o,$(wildcard test/guard/*.cc))
$(O)/test/guard/%.o: test/guard/%.cc | needbuild
	@mkdir -p $(@D)
	$(CXX) -specs $(MUSLSPECS) $(CXXFLAGS) -Ilib9 -c -o $@ $<

CHECKDEPS += $(GUARDOBJ)
SUITES += "sh test/guard.sh $(O)"
