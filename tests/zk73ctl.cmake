# tst_zk73ctl runs the zk73ctl executable: build it first.
if(TARGET tst_zk73ctl AND TARGET zk73ctl)
    add_dependencies(tst_zk73ctl zk73ctl)
endif()
