#!/bin/sh
# Filled in below.
exit 77
