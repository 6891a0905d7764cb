// The panel's settings, trash, history, notices, profile and welcome views.
'use strict';
